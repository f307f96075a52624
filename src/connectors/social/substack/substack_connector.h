#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

// Up to ten public Substack publications per source, read from what any visitor sees: the feed at
// "/feed" and the public archive. Substack has no API and no keys, so the source keeps no secrets;
// its metadata holds "publications" (the hosts, joined by ","), "title.<host>" and "icon.<host>".
class SubstackConnector final : public Connector {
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
