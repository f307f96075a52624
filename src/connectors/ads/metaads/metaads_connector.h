#pragma once

// Meta ad accounts (Facebook and Instagram ads) read through the Graph API with a pasted access
// token, kept as the source's secret "key". A project is one ad account; its metadata holds the
// account's "currency", "timeZone" and "accountId" (the number without "act_"). While Meta's usage
// headers ask for a pause, the end of the cool-down is kept in the cache under "metaads.pause."
// and the source id, and no fetch of the source reads anything until it has passed.
//
// The token travels as the last query item of every request: addresses of this connector are
// never logged or shown.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class MetaAdsConnector final : public Connector {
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
