#pragma once

// Paddle Billing: revenue, earnings, transactions and top products from completed transactions
// (kept in a day ledger in the cache, "paddle:ledger:<project id>"), refunds and new customers read
// afresh at every fetch, and active subscriptions and MRR kept as one point a day. One project, the
// account; a live or sandbox key, the environment kept as the source's meta "env".

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class PaddleConnector final : public Connector {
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
