#pragma once

// A Brevo account, read with an API key: transactional email figures by day, the contact count and
// the top email campaigns. The source's one project is the account ("account"). Kept in the cache:
// the transactional ledger "brevo:tx:<project id>" (settled days, at most 200) and the contact
// count's daily history.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class BrevoConnector : public Connector {
 public:
  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The JSON object of a 2xx reply to a GET of the API path; every other outcome throws Brevo's
  // mapped MorviError.
  static Json get(const std::string& path, const std::string& key, QueryItems query,
                  std::stop_token stop = {});
  // The transactional figures of every day Brevo reports from the day of `from` to the day of `to`,
  // 30 days a request.
  static EmailKit::DayTable report(const std::string& key, double from, double to, std::stop_token stop = {});
  // The kept ledger merged with the days read now (from the day after its last settled day, or from
  // `earliest`), through today; the ledger is stored again with the settled days.
  static EmailKit::DayTable days(const std::string& key, const ProjectRecord& project, double earliest,
                                 const FetchContext& ctx);
  // The latest 50 campaigns sent between the two instants, in Brevo's order (latest first).
  static std::vector<EmailKit::EmailMailing> campaigns(const std::string& key, double earliest, double now,
                                                       std::stop_token stop = {});
};

}  // namespace morvi
