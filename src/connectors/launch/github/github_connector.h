#pragma once

// GitHub repositories read with a personal access token: counts, open pull requests, traffic (kept
// in a day book per repository and path, "github:<source>:<owner/name>:views" and ":clones") and
// new stars (from the stargazer list, else from one star-count snapshot a day; a refused list is
// remembered for the UTC day under "github:<source>:<owner/name>:stars-refused").

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class GitHubConnector final : public Connector {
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
