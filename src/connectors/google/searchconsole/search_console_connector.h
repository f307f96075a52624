#pragma once

// Google Search Console over a Google sign-in: clicks, impressions, click rate and average position
// of the account's sites, with top queries, pages and countries. Figures are final data, which
// trail the calendar by two to three days, so every window ends on the newest day with data.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class SearchConsoleConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
