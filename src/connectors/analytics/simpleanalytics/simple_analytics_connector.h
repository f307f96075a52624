#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

// Visitors, pageviews, top pages, referrers and countries of the websites of one Simple Analytics
// account. Secrets: "key" and, when given, "user"; source metadata: "sites", the site domains
// joined with ",". Each project is one site, named by its domain.
class SimpleAnalyticsConnector : public Connector {
 public:
  static constexpr const char* kBase = "https://simpleanalytics.com";
  static constexpr const char* kKeyPrefix = "sa_api_key_";
  static constexpr const char* kUserPrefix = "sa_user_id_";

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // One project per stored site. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // "Api-Key", "Content-Type" and, when the secrets hold a user id, "User-Id".
  static StringMap headers(const StringMap& secrets);

  // One statistics request for a site over the local days from `start` to the day before `end`,
  // counted in the computer's time zone: the reply's JSON object. Failed statuses throw the mapping
  // of HTTP::call under "Simple Analytics".
  static Json stats(const std::string& site, const StringMap& secrets, const std::vector<std::string>& fields,
                    double start, double end, int limit, const std::stop_token& stop = {});

  // A host name as the website list may give it: ASCII letters, digits, "." and "-" only, so it
  // can name a path segment as it is.
  static bool isHostName(std::string_view text);
};

}  // namespace morvi
