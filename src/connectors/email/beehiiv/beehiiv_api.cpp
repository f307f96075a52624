#include "connectors/email/beehiiv/beehiiv_api.h"

#include <utility>

#include "connectors/email/email_history.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "core/support/json_access.h"

namespace morvi::beehiiv {

constexpr int kPublicationPages = 5;

std::optional<double> epochSeconds(const Json& object, std::string_view field) {
  const auto found = object.find(std::string(field));
  if (found == object.end() || !(found->is_number() || found->is_string())) return std::nullopt;
  return JsonAccess::number(object, field);
}

Json get(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop) {
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + path,
                        .headers = bearerAuth(key),
                        .query = std::move(query),
                        .stop = std::move(stop)});
}

ListedItems publications(const std::string& key, std::stop_token stop) {
  ListedItems found;
  SeenIds seen;
  for (int page = 1;; ++page) {
    const Json reply = get("/publications", key,
                           {{"expand[]", "stats"}, {"limit", "100"}, {"page", std::to_string(page)}}, stop);
    const auto publications = JsonAccess::array(reply, "data");
    const auto fresh = seen.freshOf(publications);
    for (const Json& publication : fresh) found.items.push_back(publication);
    found.total = JsonAccess::number(reply, "total_results");
    // A page of publications already listed is Beehiiv repeating itself: what follows cannot be trusted.
    found.cut = !publications.empty() && fresh.empty();
    const auto pages = JsonAccess::number(reply, "total_pages");
    if (found.cut || !pages || !(page < *pages)) return found;
    if (page == kPublicationPages) {
      found.cut = true;
      return found;
    }
  }
}

}  // namespace morvi::beehiiv
