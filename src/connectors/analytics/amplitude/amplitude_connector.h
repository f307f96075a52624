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
  static constexpr const char* kUS = "https://amplitude.com";
  static constexpr const char* kEU = "https://analytics.eu.amplitude.com";
  static constexpr const char* kUSApp = "https://app.amplitude.com/";
  static constexpr const char* kEUApp = "https://app.eu.amplitude.com/";

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  // The one fixed project of the key pair. No request.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The API base address of a region text (blanks and tabs around it and letter case ignored):
  // empty, "us" or "usa"; "eu" or "europe". None for anything else.
  static std::optional<std::string> host(std::optional<std::string_view> region);

  // One GET under "/api/2" of the metadata's region (US when unknown) with the key pair's Basic
  // authorization: the reply's JSON object. Failed statuses throw the mapping of HTTP::call under
  // "Amplitude"; a reply that is not a JSON object throws the reply-shape errors.
  static Json get(const StringMap& meta, const StringMap& secrets, const std::string& path,
                  const QueryItems& items, const std::stop_token& stop = {});
};

}  // namespace morvi
