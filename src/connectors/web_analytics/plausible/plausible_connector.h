#pragma once

// Visitor statistics of the sites of one Plausible account, on the public service or a self-hosted
// installation. Secrets: "key", the Stats API key. Source metadata: "base", the self-hosted address
// as typed (empty for the public service), and "sites", the site domains joined by ",". Each
// project is one site; its external id is the "site_id" every statistics request sends.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class PlausibleConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // One project per stored site, in stored order. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
