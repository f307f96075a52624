#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/paddle/paddle_connector.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "core/support/http_address.h"
#include "core/support/json_access.h"

namespace morvi::paddle {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The percent-decoded value of the first "after" item of the address's query; none when the
// address does not parse or names no such item with a value.
std::optional<std::string> afterItem(const std::string& next) {
  const auto address = HTTPAddress::parse(next);
  if (!address || !address->query) return std::nullopt;
  std::string_view query = *address->query;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (!item.starts_with("after=")) continue;
    const std::string_view raw = item.substr(6);
    if (raw.empty()) return std::nullopt;
    std::string value;
    // The parser has already refused a "%" without two hexadecimal digits after it.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%') {
        value += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

// Where the next page starts: the "after" item of Paddle's "next" address, else the id of the
// page's last record.
std::optional<std::string> cursor(const std::string& next,
                                  const std::vector<std::reference_wrapper<const Json>>& records) {
  if (auto after = afterItem(next)) return after;
  return JsonAccess::string(records.back().get(), "id");
}

ListingStop walk(const std::string& path, const std::string& base, const std::string& key,
                 const QueryItems& query, int maxPages, const PageHandler& each, std::stop_token stop) {
  return readListing(
      {.by = PageBy::cursor,
       .url = base + path,
       .query = query,
       .param = "after",
       .maxPages = std::max(maxPages, 1)},
      [&](const std::string& url, const QueryItems& items) {
        return getJsonObject(
            {.service = kName, .url = url, .headers = bearerAuth(key), .query = items, .stop = stop});
      },
      [&](const Json& page) {
        const auto records = JsonAccess::array(page, "data");
        if (!each(records) || records.empty()) return PageStep::end();
        const Json* meta = JsonAccess::dict(page, "meta");
        const Json* pagination = meta ? JsonAccess::dict(*meta, "pagination") : nullptr;
        if (!pagination) return PageStep::end();
        const auto hasMore = pagination->find("has_more");
        if (hasMore == pagination->end() || *hasMore != true) return PageStep::end();
        const auto next = JsonAccess::string(*pagination, "next");
        const auto after = next ? cursor(*next, records) : std::nullopt;
        return after && !after->empty() ? PageStep::to(after) : PageStep::cutShort(ListingStop::lost);
      });
}

}  // namespace morvi::paddle
