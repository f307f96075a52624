#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/uptime/outages.h"
#include "connectors/uptime/uptime_kit.h"
#include "core/engine/connector.h"

namespace morvi {

// The monitors of one Better Stack Uptime team, read with a team API token (secret "token"). The
// project "all" stands for every monitor the token reaches; any other project is one monitor.
class BetterStackConnector : public Connector {
 public:
  static constexpr const char* kHost = "uptime.betterstack.com";
  static constexpr const char* kBase = "https://uptime.betterstack.com/api";
  static constexpr const char* kWebsite = "https://uptime.betterstack.com";
  static constexpr UptimeKit::Api kApi{.name = "Better Stack", .host = kHost, .base = kBase};

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // A list of the API (path after the base) read page by page through "pagination"."next".
  static UptimeKit::Paged pages(const std::string& path, const std::string& token, const QueryItems& query,
                                int maxPages, const std::stop_token& stop = {});
  // A monitor item's status ("up", "down", "paused", ...), empty when it has none.
  static std::string status(const Json& monitor);
  // The monitor's availability in percent over the local days from `start` to the day before
  // `end`; none when the reply has no figure.
  static std::optional<double> sla(const std::string& monitorId, double start, double end,
                                   const std::string& token, const std::stop_token& stop = {});
  // An incident item as an outage; none without a readable start.
  static std::optional<Outage> outage(const Json& incident);
};

}  // namespace morvi
