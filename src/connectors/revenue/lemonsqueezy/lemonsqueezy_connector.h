#pragma once

// Lemon Squeezy: revenue, orders, refunds and top products from a store's orders, new customers,
// and active subscriptions and MRR kept as one point a day. One project per store. Subscription
// prices are read once and kept in the cache ("ls:price:<price id>") for every source.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class LemonSqueezyConnector final : public Connector {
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
