#include "desktop/card_blur.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace morvi::CardBlur {
namespace {

constexpr double maximumSide = 20'000;

// A JSON number as a double; a numeric string does not count.
std::optional<double> number(const Json& card, const char* key) {
  const auto found = card.find(key);
  if (found == card.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

bool sideFits(double side) {
  return side > 0 && side < maximumSide;
}

}  // namespace

std::vector<platform::CardRect> cards(const Json& rects) {
  std::vector<platform::CardRect> out;
  if (!rects.is_array()) return out;
  for (const auto& card : rects) {
    if (!card.is_object()) continue;
    const auto x = number(card, "x");
    const auto y = number(card, "y");
    const auto w = number(card, "w");
    const auto h = number(card, "h");
    if (!x || !y || !w || !h || !std::isfinite(*x) || !std::isfinite(*y)) continue;
    if (!sideFits(*w) || !sideFits(*h)) continue;
    double corner = number(card, "r").value_or(0);
    if (!std::isfinite(corner) || corner < 0) corner = 0;
    out.push_back(platform::CardRect{{*x, *y, *w, *h}, std::min(corner, std::min(*w, *h) / 2)});
  }
  return out;
}

}  // namespace morvi::CardBlur
