#pragma once

// RevenueCat: MRR, active subscriptions and trials, new and active customers from a project's
// metrics overview, and revenue and proceeds as totals of a range, the previous range's total kept
// in the cache for the day ("rc:rev:<project>:<type>:<range>:<currency>"). Totals only; one project
// per RevenueCat project the secret key can see.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class RevenueCatConnector final : public Connector {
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
