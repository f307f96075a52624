#pragma once

// One Kit (ConvertKit) newsletter account, read with a v4 API key: subscribers and their daily
// growth, and the recipients, opens and clicks of broadcasts. The source's one project is the
// account ("account"). Kept in the cache: the growth ledger "kit:growth:<project id>" (new
// subscribers and cancellations of each past day), the statistics of broadcasts older than two
// weeks ("kit:bc:<broadcast id>"), "kit:oneday" once Kit refused a single-day growth window, and
// the subscriber count's daily history.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class KitConnector final : public Connector {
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
