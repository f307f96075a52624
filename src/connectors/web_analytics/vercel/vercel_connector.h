#pragma once

// Vercel Web Analytics of the projects of every Vercel team a token can see. Secrets: "token".
// Project metadata: "teamId" (sent with every statistics request), "name" and "team" (the team's
// slug) for the dashboard link, and "domain" when a production alias names the public site.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class VercelConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // Every project of every team, by name (case ignored); at most 1,000 a team.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
