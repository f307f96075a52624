#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/json_codec.h"

namespace morvi {

// An OpenRouter account's credit balance, spend, tokens and requests. A management key reads the
// account's credits and its daily activity (completed UTC days, kept in the source's day book); a
// normal key reads only its own usage and limit. Which kind the source holds is decided when it
// connects and kept in the source metadata "management" ("1" for a management key).
class OpenRouterConnector : public Connector {
 public:
  static constexpr const char* kAPI = "https://openrouter.ai/api/v1";
  static constexpr const char* kActivityPage = "https://openrouter.ai/activity";
  static constexpr const char* kDomain = "openrouter.ai";
  // Every OpenRouter key starts with this.
  static constexpr const char* kKeyPrefix = "sk-or-";

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The one project "account": the whole account for a management key, the key's own usage
  // otherwise. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project, const SourceRecord& source) const override;

  // What OpenRouter tells about the key that asks: the reply's "data" object, or an empty object
  // when the reply has none. A failed status throws the error HTTP::call maps under the name
  // "OpenRouter"; a body that is not a JSON object, or a "data" that is not an object (null
  // included), throws the reply-shape error.
  static Json keyInfo(const std::string& key, const std::stop_token& stop = {});

  // Whether a source holds a management key.
  static bool isManagement(const SourceRecord& source);
};

}  // namespace morvi
