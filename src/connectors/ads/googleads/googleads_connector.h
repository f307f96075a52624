#pragma once

// Google Ads accounts read through the Google Ads REST API with the user's Google sign-in; no
// developer token. A project is one customer, its external id the customer id in digits; its
// metadata holds "currency", "timeZone" and, for an account reached below a manager account,
// "loginCustomerId" (the manager's id, sent with every search of the account).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class GoogleAdsConnector final : public Connector {
 public:
  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
