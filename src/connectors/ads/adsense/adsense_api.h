#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ads/ads_daily.h"
#include "connectors/shared/google_request.h"
#include "core/engine/connector.h"

namespace morvi::adsense {

constexpr const char* kAPI = "https://adsense.googleapis.com";
constexpr const char* kVersion = "/v2";
constexpr const char* kWeb = "https://www.google.com";
constexpr const char* kService = "AdSense";

// One parsed report: column names, each row's cell texts in column order (a missing name or
// value reads as ""), and the currency of its money column.
struct Report {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::optional<std::string> currency;
};

const std::map<std::string, AdsDaily::Ratio>& ratios();
// Metric id → the report metric that carries it.
const std::map<std::string, std::string>& apiMetric();
// Dimension id → the report dimension that breaks it down.
const std::map<std::string, std::string>& apiDimension();

// (prefix.year, prefix.month, prefix.day) of the date's calendar day in tz, without leading zeros.
QueryItems dateParams(const std::string& prefix, double date, TimeZone tz);

// One report of the account over the days of `from` through `to` in tz, broken down by one
// dimension. Failed statuses throw HTTP::call's mapping under "AdSense".
Report report(const GoogleRequester& google, const std::string& account, double from, double to, TimeZone tz,
              const std::string& dimension, const std::vector<std::string>& metrics, const QueryItems& extra);
// The catalogue entry of the connector, which the fetch also reads.
const ProviderInfo& catalogue();

}  // namespace morvi::adsense
