#include "connectors/ops/supabase/supabase_api.h"

#include <algorithm>

#include "connectors/ops/ops_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::supabase {

HTTPResponse get(const std::string& url, const std::string& token, const QueryItems& query,
                 const std::stop_token& stop) {
  return HTTP::call(kName, {.url = url, .headers = bearerAuth(token), .query = query, .stop = stop});
}

std::vector<Json> usageCounts(const std::string& base, const std::string& token,
                              const std::stop_token& stop) {
  const Json reply =
      get(base + "/analytics/endpoints/usage.api-counts", token, {{"interval", "7day"}}, stop).object();
  std::vector<Json> buckets;
  for (const Json& bucket : JsonAccess::array(reply, "result")) buckets.push_back(bucket);
  return buckets;
}

std::vector<Json> serviceHealth(const std::string& base, const std::string& token,
                                const std::stop_token& stop) {
  // The published description declares "services" an array: one item per service.
  QueryItems query;
  for (const char* service : {"auth", "db", "pooler", "realtime", "rest", "storage"})
    query.emplace_back("services", service);
  const Json reply = get(base + "/health", token, query, stop).json();
  std::vector<Json> services;
  for (const Json& service : OpsKit::objects(reply)) services.push_back(service);
  return services;
}

Json diskUtil(const std::string& base, const std::string& token, const std::stop_token& stop) {
  const Json reply = get(base + "/config/disk/util", token, {}, stop).object();
  const Json* metrics = JsonAccess::dict(reply, "metrics");
  return metrics ? *metrics : Json::object();
}

bool needsUsage(const Query& query) {
  const auto isService = [&] {
    return std::ranges::any_of(services,
                               [&](const Service& service) { return query.metric == service.metric; });
  };
  switch (query.kind) {
    case QueryKind::total:
    case QueryKind::series:
      return query.metric == "api_requests" || isService();
    case QueryKind::list:
      return query.metric == "api_requests" && query.dimension == "services";
    default:
      return false;
  }
}

Row serviceRow(const Service& service, const std::map<std::string, DayMap>& byService,
               const DayWindow& window) {
  const auto found = byService.find(service.metric);
  const DayMap none;
  return {.label = service.title,
          .value = SeriesMath::sum(found == byService.end() ? none : found->second, window.start, window.days,
                                   OpsKit::utcZone())};
}

std::vector<Json> projects(const std::string& token, const std::stop_token& stop) {
  const Json reply =
      HTTP::call(kName,
                 {.url = std::string(kApi) + "/v1/projects", .headers = bearerAuth(token), .stop = stop})
          .json();
  std::vector<Json> list;
  for (const Json& project : OpsKit::objects(reply)) list.push_back(project);
  return list;
}

}  // namespace morvi::supabase
