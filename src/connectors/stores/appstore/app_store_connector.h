#pragma once

// App Store Connect: first-time downloads, updates, units and proceeds per app of one vendor, and
// first-time downloads by country, from the vendor's daily summary sales reports. Requests carry
// an ES256 token signed afresh with the team key for every series of requests. Downloaded days
// are kept in the cache ("appstore:<vendor>:<day>"), as are the SKUs of apps
// ("appstore:sku:<app id>").

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/stores/appstore/app_store_day_report.h"
#include "core/engine/connector.h"
#include "core/model/morvi_error.h"
#include "core/support/http_response.h"
#include "core/support/signing_key.h"

namespace morvi {

class AppStoreConnector : public Connector {
 public:
  using AppDay = AppStoreAppDay;
  using DayReport = AppStoreDayReport;

  // The reports of the days asked for that are known, and the days left for a later call.
  struct Reports {
    std::map<std::string, DayReport> byDay;
    std::set<std::string> waiting;
  };

  // Downloaded per call at most, newest first, and at once at most.
  static constexpr size_t kMaxDownloads = 60;
  static constexpr size_t kDownloadWidth = 6;
  // The listing reads at most this many pages.
  static constexpr int kMaxAppPages = 5;

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The P-256 key of a pasted .p8 text; MorviError invalid when it is none.
  static SigningKey signingKey(const std::string& p8);
  // A token: header {"alg":"ES256","kid","typ":"JWT"}, claims {"aud":"appstoreconnect-v1","exp",
  // "iat","iss"} with iat the whole seconds of `now` and exp iat plus the lifetime, signed raw r||s.
  static std::string jwt(const std::string& issuer, const std::string& keyId, const std::string& p8,
                         double now, double lifetime);
  // A 15-minute token from the source's key, issuer and key id, at the wall-clock time; MorviError
  // auth "The App Store Connect key is missing." when one of them is absent.
  static std::string token(const FetchContext& ctx);

  // The day's report, none when the service has none (404).
  static std::optional<DayReport> report(const std::string& day, const std::string& vendor,
                                         const std::string& token, std::stop_token stop = {});
  // The error an unsuccessful reply stands for; `reading` names what was being read.
  static MorviError failure(const HTTPResponse& response, const std::string& reading);
  // The days' reports from the cache, downloading at most 60 missing days (6 at a time, newest
  // first) and storing each downloaded report, and an empty report for a day before
  // `settledBefore` that has none. The first failed download ends the call with its error.
  static Reports reports(const std::vector<std::string>& days, const std::string& vendor,
                         const std::string& token, Cache& cache, const std::string& settledBefore,
                         std::stop_token stop = {});

  // The SKU of an app: from the project's meta, else the cache, else the service (then cached).
  static std::string sku(const ProjectRecord& project, const std::string& token, Cache& cache,
                         std::stop_token stop = {});
};

}  // namespace morvi
