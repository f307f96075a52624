#include "connectors/analytics/fathom/fathom_api.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi::fathom {

StringMap headers(const std::string& token) {
  StringMap headers = bearerAuth(token);
  headers.emplace("Accept", "application/json");
  return headers;
}

std::vector<Json> sites(const std::string& token, const std::stop_token& stop) {
  std::vector<Json> list;
  std::optional<std::string> cursor;
  for (int page = 1;; ++page) {
    QueryItems query{{"limit", "100"}};
    if (cursor) query.emplace_back("starting_after", *cursor);
    const Json reply =
        HTTP::call(
            kName,
            {.url = std::string(kAPI) + "/v1/sites", .headers = headers(token), .query = query, .stop = stop})
            .object();
    const auto data = JsonAccess::array(reply, "data");
    list.insert(list.end(), data.begin(), data.end());
    const auto more = reply.find("has_more");
    if (more == reply.end() || *more != true || data.empty()) break;
    cursor = JsonAccess::string(data.back(), "id");
    if (!cursor || page >= kMaxPages) break;
  }
  return list;
}

}  // namespace morvi::fathom
