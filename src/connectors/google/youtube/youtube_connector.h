#pragma once

// A YouTube channel as its owner sees it in the studio, over a Google sign-in with read-only
// YouTube and YouTube Analytics access: views, watch time (in seconds), subscribers, likes,
// comments, top videos, traffic sources and countries. Figures trail the calendar by about two
// days, so every window ends on the newest day with data.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/json_codec.h"

namespace morvi {

class YouTubeConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
