#pragma once

// App Store Connect: first-time downloads, updates, units and proceeds per app of one vendor, and
// first-time downloads by country, from the vendor's daily summary sales reports. Requests carry
// an ES256 token signed afresh with the team key for every series of requests. Downloaded days
// are kept in the cache ("appstore:<vendor>:<day>"), as are the SKUs of apps
// ("appstore:sku:<app id>").

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class AppStoreConnector final : public Connector {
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
