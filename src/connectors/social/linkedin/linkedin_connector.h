#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/series_math.h"

namespace morvi {

// The company pages that the token's member administers, through LinkedIn's versioned REST API
// (the Community Management API). Secrets: "token", and with a refresh token also
// "refresh_token", "client_id", "client_secret" and after a renewal "expiry". Every day and
// window is a UTC day.
class LinkedInConnector final : public Connector {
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
