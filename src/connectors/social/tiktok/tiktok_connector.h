#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

// Followers, likes and the figures of the recent public videos of one TikTok account, read with
// the user's own TikTok app. Secrets: "client_key", "client_secret", "refresh_token" (replaced
// whenever a token reply carries a new one), "token" and "expiry"; source metadata "open_id" and
// "scopes" (what the connect step's authorisation granted).
class TikTokConnector final : public Connector {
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
