#pragma once

// A Brevo account, read with an API key: transactional email figures by day, the contact count and
// the top email campaigns. The source's one project is the account ("account"). Kept in the cache:
// the transactional ledger "brevo:tx:<project id>" (settled days, at most 200) and the contact
// count's daily history.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class BrevoConnector final : public Connector {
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
