#include "connectors/ai/bucket_pages.h"

#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "core/support/json_access.h"

namespace morvi {

std::vector<Json> bucketPages(std::string_view name, const std::string& url, const StringMap& headers,
                              const QueryItems& query, int maxPages, std::stop_token stop) {
  std::vector<Json> items;
  readPages(
      {.by = PageBy::cursor, .url = url, .query = query, .param = "page", .maxPages = maxPages},
      [&](const std::string& pageURL, const QueryItems& pageQuery) {
        return getJsonObject(
            {.service = name, .url = pageURL, .headers = headers, .query = pageQuery, .stop = stop});
      },
      [&items](const Json& page) {
        for (const Json& item : JsonAccess::checkedArray(page, "data")) items.push_back(item);
        const auto more = page.find("has_more");
        if (more == page.end() || !more->is_boolean() || !more->get<bool>()) return PageStep::end();
        return PageStep::to(JsonAccess::string(page, "next_page"));
      });
  return items;
}

}  // namespace morvi
