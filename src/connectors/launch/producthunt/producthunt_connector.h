#pragma once

// Product Hunt launches: upvotes, comments, reviews, rating and rank of each post, read with a
// developer token from the GraphQL API. A source finds the posts its account made and up to 20
// more named by slug; every post is one project. Nothing is kept between fetches.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class ProductHuntConnector final : public Connector {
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
