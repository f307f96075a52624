#pragma once

// Sentry organisations, in Sentry's cloud or on a self-hosted server reached over https: errors,
// transactions, unresolved issues, crash-free sessions and top issues of each picked project,
// read with an auth token (secret "token"). The source keeps the organisation slug ("org") and the
// self-hosted address as typed ("base", empty for the cloud); a project is a Sentry project id and
// keeps its slug ("slug") for the link to its page.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class SentryConnector final : public Connector {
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
