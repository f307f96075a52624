#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

// Visitors, pageviews, top pages, referrers and countries of the websites of one Simple Analytics
// account. Secrets: "key" and, when given, "user"; source metadata: "sites", the site domains
// joined with ",". Each project is one site, named by its domain.
class SimpleAnalyticsConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // One project per stored site. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
