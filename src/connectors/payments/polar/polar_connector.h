#pragma once

// A Polar account, read with an organization access token: revenue, net revenue, orders, top
// products, new customers, active subscriptions and MRR of each organization the token sees (one
// project per organization, external id its Polar id). A token of the sandbox talks to the sandbox
// API: Polar gives both environments' tokens the same prefix, so connecting finds the environment
// that accepts the token and keeps it with the source (meta "env").

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class PolarConnector final : public Connector {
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
