/*
 * Builds and sends one AdSense report request and flattens the reply into column names and rows of
 * text. The dates go out as separate year, month and day parameters, taken from the day's text key
 * in the account's zone. Cells stay text here; turning them into numbers is left to the caller.
 */
#include "connectors/ads/adsense/adsense_api.h"
#include "core/support/json_access.h"

namespace morvi::adsense {

// A run of decimal digits without its leading zeros ("03" → "3", "0" stays "0").
std::string plainNumber(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  // No non-zero digit means the text is empty or all zeros: "" stays "", while "00" becomes "0".
  if (first == std::string::npos) return digits.empty() ? digits : "0";
  return digits.substr(first);
}

QueryItems dateParams(const std::string& prefix, double date, TimeZone tz) {
  const std::string key = Days::string(date, tz);
  // Cuts the parts out by position: a key ending in "-03-05" gives month "3" from offset 5 and day
  // "5" from offset 8. A key too short for a part gives an empty value instead of throwing.
  const auto part = [&](size_t at, size_t length) {
    return key.size() >= at + length ? plainNumber(key.substr(at, length)) : std::string();
  };
  return {{prefix + ".year", part(0, 4)}, {prefix + ".month", part(5, 2)}, {prefix + ".day", part(8, 2)}};
}

Report report(const GoogleRequester& google, const std::string& account, double from, double to, TimeZone tz,
              const std::string& dimension, const std::vector<std::string>& metrics,
              const QueryItems& extra) {
  QueryItems items{{"dateRange", "CUSTOM"}};
  for (auto& item : dateParams("startDate", from, tz)) items.push_back(std::move(item));
  for (auto& item : dateParams("endDate", to, tz)) items.push_back(std::move(item));
  items.emplace_back("dimensions", dimension);
  // Each metric is its own "metrics" item, so the parameter repeats rather than holding a joined
  // list.
  for (const std::string& metric : metrics) items.emplace_back("metrics", metric);
  items.insert(items.end(), extra.begin(), extra.end());
  const Json body = google.object(
      {.url = std::string(kAPI) + kVersion + "/accounts/" + HTTP::encode(account) + "/reports:generate",
       .query = std::move(items)});

  Report report;
  bool currencyDecided = false;
  for (const Json& header : JsonAccess::array(body, "headers")) {
    report.columns.push_back(JsonAccess::string(header, "name").value_or(""));
    // The first money column settles the currency, even when it names none; later money columns
    // are not looked at.
    if (!currencyDecided && JsonAccess::string(header, "type") == "METRIC_CURRENCY") {
      currencyDecided = true;
      report.currency = JsonAccess::string(header, "currencyCode");
      if (!report.currency) report.currency = JsonAccess::string(header, "currency");
    }
  }
  for (const Json& row : JsonAccess::array(body, "rows")) {
    std::vector<std::string> cells;
    // A cell without a value still takes its place as "", which keeps cell positions in line with
    // the column names.
    for (const Json& cell : JsonAccess::array(row, "cells"))
      cells.push_back(JsonAccess::string(cell, "value").value_or(""));
    report.rows.push_back(std::move(cells));
  }
  return report;
}

}  // namespace morvi::adsense
