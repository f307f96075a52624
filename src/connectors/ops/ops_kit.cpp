#include "connectors/ops/ops_kit.h"

#include <algorithm>

#include "core/support/http_address.h"
#include "core/support/white_space.h"

namespace morvi::OpsKit {

TimeZone utcZone() {
  return Days::utc();
}

std::string httpsBase(std::optional<std::string_view> typed, const std::string& fallback) {
  std::string_view text = WhiteSpace::trim(typed.value_or(std::string_view()));
  if (!text.starts_with("https://")) return fallback;
  const std::optional<HTTPAddress> address = HTTPAddress::parse(text);
  if (!address || !address->host || address->host->empty()) return fallback;
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

DayWindow win(std::string_view range, double now) {
  return Days::windows(range, now, utcZone());
}

std::string tokenReads(size_t count, std::string_view noun, bool orMore) {
  return "Token reads " + std::to_string(count) + (orMore ? " or more " : " ") + std::string(noun) +
         (count == 1 ? "" : "s") + ".";
}

std::vector<std::reference_wrapper<const Json>> objects(const Json& value) {
  std::vector<std::reference_wrapper<const Json>> items;
  if (!value.is_array()) return items;
  for (const Json& element : value) {
    if (!element.is_object()) return {};
    items.emplace_back(element);
  }
  return items;
}

}  // namespace morvi::OpsKit
