#pragma once

// Google Analytics 4 over a Google sign-in, for two providers: "ga4" (the web and app figures of
// the account's properties) and "firebase" (the same figures of the properties that hold iOS or
// Android app streams). One value serves one provider; the flag decides the few differences.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/json_codec.h"

namespace morvi {

class GA4Connector : public Connector {
 public:
  explicit GA4Connector(bool firebase) : firebase_(firebase) {}

  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  bool firebase() const { return firebase_; }
  // The service as messages name it: "Firebase" or "Google Analytics".
  const char* serviceName() const;

 private:
  bool firebase_;
};

}  // namespace morvi
