#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

// Active users, new users, session length, sessions per user, event totals and the top events of
// the one Amplitude project a key pair reads, in the US or the EU region. Secrets: "key" and
// "secret"; source metadata: "region" (may be empty: US).
class AmplitudeConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The one fixed project of the key pair. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;
};

}  // namespace morvi
