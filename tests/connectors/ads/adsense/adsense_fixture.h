/*
 * Builds AdSense report replies by hand and runs the connector under one fixed signed-in source.
 * reportReply and dailyReply shape what the service would send, while fetch gives the connector
 * the account, the queries and a context whose clock a test can move. Cells pair with columns by
 * position alone, so a row must list its values in the order of the headers.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/ads/ads_connector_test.h"
#include "connectors/ads/adsense/adsense_api.h"
#include "connectors/ads/adsense/adsense_connector.h"

namespace morvi::test {

inline constexpr const char* kAdSenseHost = "adsense.googleapis.com";
inline constexpr const char* kReportPath = "/v2/accounts/pub-42/reports:generate";
inline constexpr const char* kCurrencyKey = "adsense.currency.prj_adsense01";

// An AdSense source "src_adsense01" signed in with a token that stays good through the tests; its
// account "pub-42" is the project "prj_adsense01".
class AdSenseTest : public AdsConnectorTest {
 protected:
  AdSenseTest()
      : AdsConnectorTest(
            "src_adsense01", Provider::adsense,
            {{"access_token", "ya29.sense"}, {"expiry", "1900000000"}, {"refresh_token", "1//r"}},
            "prj_adsense01") {}

  // A report reply: headers named by `columns` (the earnings column priced in `currency` when
  // given) and rows of cell texts.
  static FakeReply reportReply(const std::vector<std::string>& columns,
                               const std::vector<std::vector<Json>>& rows,
                               const std::optional<std::string>& currency = std::nullopt) {
    Json headers = Json::array();
    for (const std::string& column : columns) {
      // Starts each column other than DATE and DOMAIN_NAME as a tally; the earnings column is then
      // retyped as currency below.
      Json header{{"name", column},
                  {"type", column == "DATE" || column == "DOMAIN_NAME" ? "DIMENSION" : "METRIC_TALLY"}};
      if (column == "ESTIMATED_EARNINGS") {
        header["type"] = "METRIC_CURRENCY";
        // Without a currency the header has no currencyCode key at all, rather than an empty one.
        if (currency) header["currencyCode"] = *currency;
      }
      headers.push_back(header);
    }
    Json body{{"headers", headers}, {"rows", Json::array()}};
    for (const auto& row : rows) {
      Json cells = Json::array();
      for (const Json& value : row) cells.push_back({{"value", value}});
      body["rows"].push_back({{"cells", cells}});
    }
    return FakeReply::json(body);
  }

  // Rows need five cells in this order: date, earnings, page views, impressions, clicks.
  static FakeReply dailyReply(const std::vector<std::vector<Json>>& rows,
                              const std::optional<std::string>& currency = std::nullopt) {
    return reportReply({"DATE", "ESTIMATED_EARNINGS", "PAGE_VIEWS", "IMPRESSIONS", "CLICKS"}, rows, currency);
  }

  // The default meta names a time zone but no currency; a test that needs one there passes its own
  // meta.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = adsCalendar().at(0, 15),
                                           StringMap meta = {{"timeZone", kAdsZone}}) const {
    return connector.fetch(account("pub-42", std::move(meta)), queries, context(now));
  }

  AdSenseConnector connector;
};

}  // namespace morvi::test
