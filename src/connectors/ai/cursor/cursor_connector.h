#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

// A Cursor team's daily usage (requests, accepted tabs and lines, active members) and its spend
// in the current billing cycle, read through the team's Admin API with one Admin API key. Daily
// usage is kept per UTC day in the source's day book, so a fetch reads only the days that are
// missing or not yet settled; spend is read fresh whenever it is asked for.
class CursorConnector final : public Connector {
 public:
  const ProviderInfo& info() const override;
  // Probes the key on the team's member list; the note counts the current members.
  Connected connect(const StringMap& fields) const override;
  // The whole team, without a request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
