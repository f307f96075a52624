#include "connectors/ops/cloudflare/cloudflare_api.h"

#include <cmath>
#include <limits>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/pager.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::cloudflare {

// The number of pages a list has. The published example of the zone list gives "total_count" and
// "per_page" without "total_pages".
std::optional<double> pageCount(const Json& info) {
  if (const std::optional<double> pages = JsonAccess::number(info, "total_pages")) return pages;
  const std::optional<double> total = JsonAccess::number(info, "total_count");
  const double perPage = JsonAccess::number(info, "per_page").value_or(kZonesPerPage);
  if (!total || !(perPage >= 1)) return std::nullopt;
  return std::ceil(*total / perPage);
}

ZoneList zones(const std::string& token, int maxPages, const std::stop_token& stop) {
  ZoneList list;
  SeenIds seen;
  for (int page = 1;; ++page) {
    const Json reply =
        HTTP::call(kName,
                   {.url = std::string(kApi) + "/zones",
                    .headers = bearerAuth(token),
                    .query = {{"per_page", std::to_string(kZonesPerPage)}, {"page", std::to_string(page)}},
                    .stop = stop})
            .object();
    const auto zones = JsonAccess::array(reply, "result");
    const auto fresh = seen.freshOf(zones);
    for (const Json& zone : fresh) list.zones.push_back(zone);
    // A page of zones already listed is Cloudflare repeating itself: what follows cannot be trusted.
    if (!zones.empty() && fresh.empty()) {
      list.cut = true;
      return list;
    }
    const Json* info = JsonAccess::dict(reply, "result_info");
    const std::optional<double> totalPages = info ? pageCount(*info) : std::nullopt;
    if (!totalPages || page >= *totalPages) return list;
    if (page >= maxPages) {
      list.cut = true;
      list.total = JsonAccess::number(*info, "total_count");
      return list;
    }
  }
}

double value(std::string_view metric, const std::vector<Day>& days) {
  constexpr double kNotTrue = std::numeric_limits<double>::quiet_NaN();
  const auto sum = [&days](double Day::*figure) {
    double total = 0;
    for (const Day& day : days) {
      if (day.*figure < 0) return kNotTrue;
      total += day.*figure;
    }
    return total;
  };
  if (metric == "requests") return sum(&Day::requests);
  if (metric == "pageviews") return sum(&Day::pageviews);
  if (metric == "visitors") return sum(&Day::uniques);
  if (metric == "bandwidth") return sum(&Day::bytes);
  if (metric == "threats") return sum(&Day::threats);
  const double requests = sum(&Day::requests);
  const double cached = sum(&Day::cached);
  if (requests == 0 && cached >= 0) return 0;
  if (!(cached <= requests)) return kNotTrue;
  return cached / requests * 100;
}

}  // namespace morvi::cloudflare
