#pragma once

// Cloudflare zones: requests, page views, unique visitors, bandwidth, threats, cache ratio and top
// countries from the daily request groups of the GraphQL Analytics API, read with an API token
// (secret "token"). A project is a zone, named by its zone tag; it keeps its domain ("domain") and
// account id ("account") for the link to its traffic page. The plan limits of each zone are kept a
// day in the cache under "cloudflare:limits:<zone tag>".

#include <array>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class CloudflareConnector final : public Connector {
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
