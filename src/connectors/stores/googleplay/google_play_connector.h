#pragma once

// Google Play: Android vitals (crash and ANR rates, active users, error reports) from the Play
// Developer Reporting API, recent reviews from the Android Publisher API, and installs from the
// monthly report files in the developer account's Cloud Storage bucket. Every request carries an
// access token of the source's service account (GoogleServiceTokens). Settled install months are
// kept in the cache ("googleplay:installs:<bucket>:<package>:<yyyyMM>").

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class GooglePlayConnector final : public Connector {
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
