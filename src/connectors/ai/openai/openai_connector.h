#pragma once

// The OpenAI organisation: token usage, requests and costs by UTC day, read with an organisation
// Admin key, for the whole organisation (external id "org") or one of its projects. Answers come
// from two day books per source and project, the usage book ("openai:<source>:<project>:usage")
// and the cost book ("openai:<source>:<project>:cost"), refilled from the usage and costs reports.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class OpenAIConnector final : public Connector {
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
