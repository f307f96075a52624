#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/series_math.h"
#include "core/support/http.h"

namespace morvi {

// Event totals, unique users and the busiest events of one Mixpanel project, read through the
// query API of the project's data region with a service account. Secrets: "username" and
// "secret"; source metadata: "project" (the numeric id), "region" (may be empty: US) and "event"
// (the event that marks an active user; empty: the busiest one).
class MixpanelConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The source's one project, when its metadata names it. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
