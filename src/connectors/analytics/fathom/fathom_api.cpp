#include "connectors/analytics/fathom/fathom_api.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi::fathom {

StringMap headers(const std::string& token) {
  StringMap headers = bearerAuth(token);
  headers.emplace("Accept", "application/json");
  return headers;
}

ListedItems sites(const std::string& token, const std::stop_token& stop) {
  ListedItems listed;
  listed.cut = readPages(
      {.by = PageBy::cursor,
       .url = std::string(kAPI) + "/v1/sites",
       .query = {{"limit", "100"}},
       .param = "starting_after",
       .maxPages = kMaxPages},
      [&](const std::string& url, const QueryItems& query) {
        return getJsonObject(
            {.service = kName, .url = url, .headers = headers(token), .query = query, .stop = stop});
      },
      [&](const Json& page) {
        const auto data = JsonAccess::array(page, "data");
        listed.items.insert(listed.items.end(), data.begin(), data.end());
        const auto more = page.find("has_more");
        if (more == page.end() || *more != true || data.empty()) return PageStep::end();
        return PageStep::to(JsonAccess::string(data.back(), "id"));
      });
  return listed;
}

}  // namespace morvi::fathom
