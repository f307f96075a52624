#include "connectors/ai/bucket_pages.h"

#include "core/support/http_failure.h"
#include "core/support/json_access.h"

namespace morvi {

std::vector<Json> bucketPages(std::string_view name, const std::string& url, const StringMap& headers,
                              const QueryItems& query, int maxPages, std::stop_token stop) {
  std::vector<Json> items;
  if (maxPages <= 0) return items;
  HTTPRequest request{.url = url, .headers = headers, .query = query, .stop = stop};
  for (int sent = 1;; ++sent) {
    const HTTPResponse response = HTTP::send(request);
    if (response.status < 200 || response.status > 299) throw HTTP::failure(name, response);
    const Json page = response.object();
    for (const Json& item : JsonAccess::checkedArray(page, "data")) items.push_back(item);
    const auto more = page.find("has_more");
    const bool hasMore = more != page.end() && more->is_boolean() && more->get<bool>();
    const auto next = JsonAccess::string(page, "next_page");
    if (!hasMore || !next || next->empty() || sent >= maxPages) return items;
    request.query = query;
    request.query.emplace_back("page", *next);
  }
}

}  // namespace morvi
