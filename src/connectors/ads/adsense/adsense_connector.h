#pragma once

// AdSense accounts read through the AdSense Management API with the user's Google sign-in. A
// project is one account, its external id the account id (the resource name without "accounts/");
// its metadata holds the account's "timeZone". Every figure comes from reports of calendar days in
// that zone. The last currency a report of the account named is kept in the cache under
// "adsense.currency." and the project id, for reports that come without one.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class AdSenseConnector final : public Connector {
 public:
  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
