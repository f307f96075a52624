#pragma once

// The publications of a Beehiiv workspace, read with an API key: active subscribers, new
// subscriptions by day and the e-mail figures of posts. One project per publication (its id).
// Kept in the cache: the subscription ledger "beehiiv:subs:<project id>" (new subscriptions
// counted by day from the subscription list, a few pages a refresh) and the active subscribers'
// daily history.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class BeehiivConnector final : public Connector {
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
