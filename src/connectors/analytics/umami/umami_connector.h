#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

// Visitors, pageviews, visits, bounce rate, visit duration, active visitors and top lists of the
// websites an Umami Cloud account or a self-hosted Umami server shows. Source metadata: "base",
// the self-hosted address as typed (empty for Umami Cloud). Secrets, in key mode: "key"; in login
// mode, for older servers without API keys: "username", "password" and "token", the login token
// last obtained, renewed once in a call whose work the server refuses.
class UmamiConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  // The website's page in the Umami web app; none for a plain-http server.
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

 private:
  // Runs the work with the source's token. A login-mode source whose work is refused (MorviError
  // auth) logs in once, saves the new token through the context and runs the work again; any
  // other failure, and every failure of a key-mode source, passes up as it is.
  void withToken(const FetchContext& ctx, const std::function<void(const std::string& token)>& work) const;
};

}  // namespace morvi
