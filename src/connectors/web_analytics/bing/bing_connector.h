#pragma once

// Bing search clicks, impressions, click rate, top queries and top pages of the sites of one Bing
// Webmaster Tools account. Secrets: "apikey", which covers every site of the account. Each project
// is one site; its external id is the site address exactly as Bing gives it.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class BingConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The account's sites in Bing's order, unverified ones included.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
