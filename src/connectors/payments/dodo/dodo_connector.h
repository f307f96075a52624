#pragma once

// A Dodo Payments business, read with one API key: revenue in the settlement currency, payments,
// new customers, active subscriptions and MRR, for the whole business (external id "all") or one
// of its brands (the brand id). Keys of test mode talk to the test API: connecting finds the mode
// whose API accepts the key and keeps it with the source (meta "env").

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class DodoConnector final : public Connector {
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
