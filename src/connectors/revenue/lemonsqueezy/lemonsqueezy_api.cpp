#include "connectors/revenue/lemonsqueezy/lemonsqueezy_api.h"

#include <climits>
#include <string>

#include "connectors/shared/bearer_auth.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::lemonsqueezy {

constexpr const char* kMediaType = "application/vnd.api+json";

StringMap headers(const std::string& key) {
  StringMap map = bearerAuth(key);
  map["Accept"] = kMediaType;
  map["Content-Type"] = kMediaType;
  return map;
}

HTTPResponse get(const std::string& path, const std::string& key, const QueryItems& query,
                 std::stop_token stop) {
  return HTTP::call(
      kName,
      {.url = std::string(kBase) + "/v1" + path, .headers = headers(key), .query = query, .stop = stop});
}

Page page(const std::string& path, const std::string& key, const QueryItems& query, int number,
          std::stop_token stop) {
  QueryItems items = query;
  items.emplace_back("page[number]", std::to_string(number));
  items.emplace_back("page[size]", "100");
  const Json reply = get(path, key, items, stop).object();
  Page result;
  for (const Json& record : JsonAccess::array(reply, "data")) {
    const Json* attributes = JsonAccess::dict(record, "attributes");
    Json item = attributes ? *attributes : Json::object();
    item["id"] = JsonAccess::string(record, "id").value_or("");
    result.items.push_back(std::move(item));
  }
  const Json* meta = JsonAccess::dict(reply, "meta");
  const Json* paging = meta ? JsonAccess::dict(*meta, "page") : nullptr;
  const auto last = paging ? JsonAccess::number(*paging, "lastPage") : std::nullopt;
  // A page count beyond any real listing is no page count at all.
  const auto whole = last ? Numbers::toInt64(*last) : std::nullopt;
  if (whole && *whole >= INT_MIN && *whole <= INT_MAX) result.lastPage = static_cast<int>(*whole);
  return result;
}

}  // namespace morvi::lemonsqueezy
