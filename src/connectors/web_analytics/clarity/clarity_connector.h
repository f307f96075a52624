#pragma once

// Microsoft Clarity figures of one website. Clarity hands out one export token per Clarity project
// and allows 10 export requests a day, so a source is exactly one project ("project") and the
// connector keeps its own history: the latest export reply and one snapshot of its figures a day,
// in the cache. Secrets: "token"; "first", the reply of the probe made while connecting, and
// "firstAt", the moment it came, so the first refresh needs no request of its own.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class ClarityConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The one project, named after the source. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
