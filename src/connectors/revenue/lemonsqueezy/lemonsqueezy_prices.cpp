#include <string_view>

#include "connectors/revenue/lemonsqueezy/lemonsqueezy_api.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::lemonsqueezy {

constexpr size_t kMaxRequests = 40;
constexpr const char* kNotRecurring = "x";

// The shortest text that reads back as the same number, a whole number keeping one decimal place.
std::string storedNumber(double value) {
  std::string text = Numbers::formatDouble(value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> finiteNumber(std::string_view text) {
  return Numbers::finite(Numbers::parseDoubleC(text));
}

// A stored value read back: "unit|interval|count" is a price; anything else is none.
std::optional<Price> readBack(std::string_view value) {
  std::vector<std::string_view> pieces;
  while (!value.empty()) {
    const size_t bar = value.find('|');
    if (bar != 0) pieces.push_back(value.substr(0, bar));
    if (bar == std::string_view::npos) break;
    value.remove_prefix(bar + 1);
  }
  if (pieces.size() != 3) return std::nullopt;
  const auto unit = finiteNumber(pieces[0]);
  const auto count = finiteNumber(pieces[2]);
  if (!unit || !count) return std::nullopt;
  return Price{.unit = *unit, .interval = std::string(pieces[1]), .count = *count};
}

// What a price reply says, in its stored form.
std::string storedForm(const Json& reply) {
  const Json* data = JsonAccess::dict(reply, "data");
  const Json* attributes = data ? JsonAccess::dict(*data, "attributes") : nullptr;
  if (!attributes) return kNotRecurring;
  const auto unit = JsonAccess::number(*attributes, "unit_price");
  const auto interval = JsonAccess::string(*attributes, "renewal_interval_unit");
  if (!unit || !interval) return kNotRecurring;
  const double count = JsonAccess::number(*attributes, "renewal_interval_quantity").value_or(1);
  return storedNumber(*unit) + "|" + *interval + "|" + storedNumber(count);
}

Prices prices(const std::set<std::string>& ids, const std::string& key, Cache* cache, std::stop_token stop) {
  Prices result;
  size_t requests = 0;
  for (const std::string& id : ids) {
    const std::string entry = "ls:price:" + id;
    if (const auto stored = cache ? cache->kv(entry) : std::nullopt) {
      result.byId[id] = readBack(*stored);
      continue;
    }
    if (requests == kMaxRequests) continue;
    ++requests;
    const HTTPResponse response = HTTP::send({.url = std::string(kBase) + "/v1/prices/" + HTTP::encode(id),
                                              .headers = headers(key),
                                              .stop = stop});
    // A price deleted at Lemon Squeezy must not keep the store's MRR failing: it is left out of
    // this fetch and asked for again next time, in case it comes back.
    if (response.status == 404) {
      result.missing.push_back(id);
      continue;
    }
    if (response.status < 200 || response.status > 299) throw HTTP::failure(kName, response);
    const std::string value = storedForm(response.object());
    if (cache) cache->setKV(entry, value);
    result.byId[id] = readBack(value);
  }
  return result;
}

}  // namespace morvi::lemonsqueezy
