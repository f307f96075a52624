#pragma once

// npm package downloads by UTC day, read without an account from the public downloads API. Every
// listed package is one project; nothing is kept between fetches: each fetch reads the whole
// window it needs again.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class NpmConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // At most 214 characters of lower-case letters, digits and "._~-", optionally behind "@scope/".
  // A name that passes can go into an address path as it is: it holds no character that could
  // change the path.
  static bool isName(std::string_view name);
};

}  // namespace morvi
