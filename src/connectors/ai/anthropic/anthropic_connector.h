#pragma once

// The Anthropic API organisation: token usage and cost by UTC day, read through the Admin API with
// an Admin API key, for the whole organisation (external id "org") or one workspace. Answers come
// from two day books per source and project, the usage book ("anthropic:<source>:<project>:usage")
// and the cost book ("anthropic:<source>:<project>:cost", US dollars), refilled from the messages
// usage report and the cost report.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class AnthropicConnector final : public Connector {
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
