#include "connectors/shared/minor_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "core/support/http_ascii.h"

namespace morvi {
namespace {

using Digits = std::pair<std::string_view, int>;

// ISO 4217's active currencies whose minor unit is not hundredths, sorted for binary search; every
// other active currency counts hundredths.
constexpr std::array<Digits, 26> kIso4217{{
    {"bhd", 3}, {"bif", 0}, {"clf", 4}, {"clp", 0}, {"djf", 0}, {"gnf", 0}, {"iqd", 3},
    {"isk", 0}, {"jod", 3}, {"jpy", 0}, {"kmf", 0}, {"krw", 0}, {"kwd", 3}, {"lyd", 3},
    {"omr", 3}, {"pyg", 0}, {"rwf", 0}, {"tnd", 3}, {"ugx", 0}, {"uyi", 0}, {"uyw", 4},
    {"vnd", 0}, {"vuv", 0}, {"xaf", 0}, {"xof", 0}, {"xpf", 0},
}};

// Where a service's own documentation counts a currency otherwise, sorted.
constexpr std::array<Digits, 3> kStripe{{{"isk", 2}, {"mga", 0}, {"ugx", 2}}};
constexpr std::array<Digits, 1> kGumroad{{{"krw", 2}}};
static_assert(std::ranges::is_sorted(kIso4217, {}, &Digits::first) &&
              std::ranges::is_sorted(kStripe, {}, &Digits::first));

std::span<const Digits> exceptionsOf(MinorUnits convention) {
  switch (convention) {
    case MinorUnits::stripe:
      return kStripe;
    case MinorUnits::gumroad:
      return kGumroad;
    case MinorUnits::iso4217:
      break;
  }
  return {};
}

const Digits* find(std::span<const Digits> table, std::string_view code) {
  const auto found = std::ranges::lower_bound(table, code, {}, &Digits::first);
  return found != table.end() && found->first == code ? &*found : nullptr;
}

}  // namespace

int minorUnitDigits(std::string_view currency, MinorUnits convention) {
  const std::string code = HTTPAscii::lower(currency);
  if (const Digits* own = find(exceptionsOf(convention), code)) return own->second;
  if (const Digits* iso = find(kIso4217, code)) return iso->second;
  return 2;
}

double majorUnits(double minorAmount, std::string_view currency, MinorUnits convention) {
  return minorAmount / std::pow(10.0, minorUnitDigits(currency, convention));
}

}  // namespace morvi
