#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

// Visitors, pageviews, bounce rate, visit duration, current visitors and top lists of the Fathom
// sites one API token can read. Secrets: "key", the token; no source metadata. Fathom counts every
// request toward the account's pageviews, so a fetch shares each request among all the queries it
// can serve.
class FathomConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  // The web app's start page, the same for every project.
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
