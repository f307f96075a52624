#pragma once

// One Kit (ConvertKit) newsletter account, read with a v4 API key: subscribers and their daily
// growth, and the recipients, opens and clicks of broadcasts. The source's one project is the
// account ("account"). Kept in the cache: the growth ledger "kit:growth:<project id>" (new
// subscribers and cancellations of each past day), the statistics of broadcasts older than two
// weeks ("kit:bc:<broadcast id>"), "kit:oneday" once Kit refused a single-day growth window, and
// the subscriber count's daily history.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class KitConnector : public Connector {
 public:
  // Kit's growth figures of a window of whole days.
  struct Growth {
    double gained = 0;     // new subscribers
    double cancelled = 0;  // cancellations
    double net = 0;
    std::optional<double> subscribers;  // the count Kit reports with the window
  };

  // The broadcasts of a span, latest first, and why some may be missing.
  struct Broadcasts {
    std::vector<EmailKit::EmailMailing> items;
    std::optional<std::string> note;
  };

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // A GET of the API path with the key, whatever the reply's status.
  static HTTPResponse send(const std::string& path, const std::string& key, QueryItems query,
                           std::stop_token stop = {});
  // The JSON object of a 2xx reply; every other outcome throws Kit's mapped MorviError.
  static Json get(const std::string& path, const std::string& key, QueryItems query,
                  std::stop_token stop = {});
  // "sent", "opens" and "clicks" of a broadcast's statistics object; missing figures count 0.
  static std::map<std::string, double> stats(const Json& object);
  // The growth of the local days from `first` to `last`, both included. A single day Kit refuses
  // (422) is the difference of two wider windows, and "kit:oneday" remembers the refusal.
  static Growth growth(double first, double last, const std::string& key, Cache& cache,
                       std::stop_token stop = {});
  // The broadcasts sent from `earliest` to `now` with their statistics: one bulk request, then at
  // most 20 single ones (or their kept statistics) for those the bulk answer lacks.
  static Broadcasts broadcasts(const std::string& key, double earliest, double now, Cache& cache,
                               std::stop_token stop = {});
};

}  // namespace morvi
