#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/json_codec.h"

namespace morvi {

// An OpenRouter account's credit balance, spend, tokens and requests. A management key reads the
// account's credits and its daily activity (completed UTC days, kept in the source's day book); a
// normal key reads only its own usage and limit. Which kind the source holds is decided when it
// connects and kept in the source metadata "management" ("1" for a management key).
class OpenRouterConnector final : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The one project "account": the whole account for a management key, the key's own usage
  // otherwise. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
