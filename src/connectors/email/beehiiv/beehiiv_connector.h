#pragma once

// The publications of a Beehiiv workspace, read with an API key: active subscribers, new
// subscriptions by day and the e-mail figures of posts. One project per publication (its id).
// Kept in the cache: the subscription ledger "beehiiv:subs:<project id>" (new subscriptions
// counted by day from the subscription list, a few pages a refresh) and the active subscribers'
// daily history.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class BeehiivConnector : public Connector {
 public:
  // One page of a publication's subscriptions, newest first.
  struct SubscriptionPage {
    std::vector<std::string> days;  // the local day of each subscription with a creation time
    std::optional<std::string> next;
  };

  // New subscriptions by day, and whether days the caller needs are still unread.
  struct NewSubscriptions {
    DayMap byDay;
    bool partial = false;
  };

  // The posts of a span, newest first, and whether the page cap cut the reading short.
  struct Posts {
    std::vector<EmailKit::EmailMailing> items;
    bool partial = false;
  };

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The JSON object of a 2xx reply to a GET of the API path; every other outcome throws Beehiiv's
  // mapped MorviError.
  static Json get(const std::string& path, const std::string& key, QueryItems query,
                  std::stop_token stop = {});
  // The publications the key can see, with their statistics; five pages of 100 at most.
  static std::vector<Json> publications(const std::string& key, std::stop_token stop = {});
  static SubscriptionPage subscriptionPage(const std::string& publication, const std::string& key,
                                           const std::optional<std::string>& cursor,
                                           std::stop_token stop = {});
  // One pass over the subscription list (eight pages at most): brings the project's ledger up to
  // date, reads older pages while days from `earliest` on are missing, and stores the ledger.
  static NewSubscriptions newSubscriptions(const std::string& publication, const std::string& key,
                                           const ProjectRecord& project, double earliest,
                                           const FetchContext& ctx);
  // The confirmed posts published from `earliest` to `now`; three pages of 100 at most.
  static Posts posts(const std::string& publication, const std::string& key, double earliest, double now,
                     std::stop_token stop = {});
  // The day key after the given one; a text that is no day key comes back unchanged.
  static std::string dayAfter(const std::string& day);
};

}  // namespace morvi
