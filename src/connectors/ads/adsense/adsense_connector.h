#pragma once

// AdSense accounts read through the AdSense Management API with the user's Google sign-in. A
// project is one account, its external id the account id (the resource name without "accounts/");
// its metadata holds the account's "timeZone". Every figure comes from reports of calendar days in
// that zone. The last currency a report of the account named is kept in the cache under
// "adsense.currency." and the project id, for reports that come without one.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ads/ads_daily.h"
#include "connectors/shared/google_request.h"
#include "core/engine/connector.h"

namespace morvi {

class AdSenseConnector : public Connector {
 public:
  static constexpr const char* kAPI = "https://adsense.googleapis.com";
  static constexpr const char* kVersion = "/v2";
  static constexpr const char* kWeb = "https://www.google.com";
  static constexpr const char* kService = "AdSense";

  // One parsed report: column names, each row's cell texts in column order (a missing name or
  // value reads as ""), and the currency of its money column.
  struct Report {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::optional<std::string> currency;
  };

  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  static const std::map<std::string, AdsDaily::Ratio>& ratios();
  // Metric id → the report metric that carries it.
  static const std::map<std::string, std::string>& apiMetric();
  // Dimension id → the report dimension that breaks it down.
  static const std::map<std::string, std::string>& apiDimension();

  // (prefix.year, prefix.month, prefix.day) of the date's calendar day in tz, without leading zeros.
  static QueryItems dateParams(const std::string& prefix, double date, TimeZone tz);

  // One report of the account over the days of `from` through `to` in tz, broken down by one
  // dimension. Failed statuses throw HTTP::call's mapping under "AdSense".
  static Report report(const GoogleRequester& google, const std::string& account, double from, double to,
                       TimeZone tz, const std::string& dimension, const std::vector<std::string>& metrics,
                       const QueryItems& extra);
};

}  // namespace morvi
