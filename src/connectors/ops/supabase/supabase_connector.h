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

class SupabaseConnector final : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
