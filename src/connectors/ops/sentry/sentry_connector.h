#pragma once

// Sentry organisations, in Sentry's cloud or on a self-hosted server reached over https: errors,
// transactions, unresolved issues, crash-free sessions and top issues of each picked project,
// read with an auth token (secret "token"). The source keeps the organisation slug ("org") and the
// self-hosted address as typed ("base", empty for the cloud); a project is a Sentry project id and
// keeps its slug ("slug") for the link to its page.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class SentryConnector : public Connector {
 public:
  static constexpr const char* kName = "Sentry";
  static constexpr const char* kCloud = "https://sentry.io";

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The raw project objects of the organisation, 100 a page, following the "link" header's next
  // cursor for at most `maxPages` pages (0 reads nothing).
  static std::vector<Json> projects(const std::string& base, const std::string& org, const std::string& token,
                                    int maxPages, const std::stop_token& stop = {});
  // The cursor of the next page in a "link" header, none when it announces no further results.
  static std::optional<std::string> nextCursor(const std::string& link);
  // The base address of a source's requests: its https self-hosted address, else the cloud.
  static std::string base(const SourceRecord& source);
};

}  // namespace morvi
