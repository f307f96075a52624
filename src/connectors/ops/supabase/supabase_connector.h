#pragma once

// Supabase projects through the Management API: API requests in all and per service, services
// that are not healthy, and disk use, read with an account access token (secret "token"). A
// project is named by its ref. The API reports request counts for seven days only, so each
// service's daily counts are kept in the cache's daily table (project id, service metric, UTC day)
// and longer ranges build up from them.

#include <array>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/series_math.h"
#include "core/support/days.h"

namespace morvi {

class SupabaseConnector : public Connector {
 public:
  static constexpr const char* kName = "Supabase";
  static constexpr const char* kApi = "https://api.supabase.com";
  static constexpr const char* kWebsite = "https://supabase.com";

  // One per-service request metric: its id, the usage-count field that carries it and the label of
  // its row in the list of requests by service.
  struct Service {
    const char* metric;
    const char* countKey;
    const char* title;
  };
  static constexpr std::array<Service, 4> services{{
      {"rest_requests", "total_rest_requests", "Database API"},
      {"auth_requests", "total_auth_requests", "Auth"},
      {"storage_requests", "total_storage_requests", "Storage"},
      {"realtime_requests", "total_realtime_requests", "Realtime"},
  }};

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The project objects the token can see; any reply but an array of objects gives none.
  static std::vector<Json> projects(const std::string& token, const std::stop_token& stop = {});

  // The readers under one project's base address ("<api>/v1/projects/<ref>"), one request each.
  // The buckets of the seven-day usage counts.
  static std::vector<Json> usageCounts(const std::string& base, const std::string& token,
                                       const std::stop_token& stop = {});
  // The services of the health reply; any reply but an array of objects gives none.
  static std::vector<Json> serviceHealth(const std::string& base, const std::string& token,
                                         const std::stop_token& stop = {});
  // The "metrics" object of the disk utilisation reply, empty when it has none.
  static Json diskUtil(const std::string& base, const std::string& token, const std::stop_token& stop = {});

  // Whether a query is answered from the usage counts.
  static bool needsUsage(const Query& query);
  // The row of one service: its title and its requests over the window's days.
  static Row serviceRow(const Service& service, const std::map<std::string, DayMap>& byService,
                        const DayWindow& window);
};

}  // namespace morvi
