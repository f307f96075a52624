#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

// Unique users, pageviews, sessions, events and top lists of numbered PostHog projects, read with
// HogQL statements through a personal API key, at PostHog's US or EU cloud or a self-hosted host.
// Secrets: "key"; source metadata: "base", the host as typed (may be empty: US cloud), and
// "projects", the project IDs joined with ",".
class PostHogConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // One project per stored project ID. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  // The project's page at the host; none for a plain-http host.
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
