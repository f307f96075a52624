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
#include "core/support/http.h"

namespace morvi {

class AnthropicConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The common query items of a report over the UTC days [from, to): "starting_at" and
  // "ending_at" as "yyyy-MM-ddT00:00:00Z", "bucket_width" "1d", "limit" "31".
  static QueryItems span(double from, double to);
};

}  // namespace morvi
