#pragma once

// npm package downloads by UTC day, read without an account from the public downloads API. Every
// listed package is one project; nothing is kept between fetches: each fetch reads the whole
// window it needs again.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class NpmConnector final : public Connector {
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
