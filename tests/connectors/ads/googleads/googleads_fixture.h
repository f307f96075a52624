/*
 * Gives the Google Ads tests a signed-in source, reply builders and a fetch with a fixed clock.
 * searchPath and stream form the two halves of a fake search, dayRow fills it with daily figures,
 * and gaql reads back the query that was sent.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/ads/ads_connector_test.h"
#include "connectors/ads/googleads/googleads_api.h"
#include "connectors/ads/googleads/googleads_connector.h"

namespace morvi::test {

inline constexpr const char* kAdsHost = "googleads.googleapis.com";
inline constexpr const char* kAccessiblePath = "/v26/customers:listAccessibleCustomers";

// A Google Ads source "src_gads01" signed in with a token that stays good through the tests.
class GoogleAdsTest : public AdsConnectorTest {
 protected:
  GoogleAdsTest()
      : AdsConnectorTest("src_gads01", Provider::googleads,
                         {{"access_token", "ya29.ads"}, {"expiry", "1900000000"}, {"refresh_token", "1//r"}},
                         "prj_gads01") {}

  // Takes the bare digits of the id, as the path has no dashes.
  static std::string searchPath(const std::string& customer) {
    return "/v26/customers/" + customer + "/googleAds:searchStream";
  }

  // A search stream of one batch.
  static FakeReply stream(Json results) {
    return FakeReply::json(Json::array({{{"results", std::move(results)}}}));
  }

  // Cost and clicks are Json so a test can send them as number or text; impressions stay at 100
  // and conversions at 1.5 per row, which expected sums rely on.
  static Json dayRow(int offset, const Json& costMicros, const Json& clicks) {
    return {{"segments", {{"date", adsCalendar().key(offset)}}},
            {"metrics",
             {{"costMicros", costMicros}, {"impressions", "100"}, {"clicks", clicks}, {"conversions", 1.5}}}};
  }

  // The GAQL text a recorded search sent.
  static std::string gaql(const RecordedRequest& request) { return request.json().value("query", ""); }

  // The default meta has no loginCustomerId, so these searches go out without a login header
  // unless a test adds one.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           const std::string& externalId = "1234567890",
                                           StringMap meta = {{"timeZone", kAdsZone},
                                                             {"currency", "EUR"}}) const {
    return connector.fetch(account(externalId, std::move(meta)), queries, context(adsCalendar().at(0, 15)));
  }

  GoogleAdsConnector connector;
};

}  // namespace morvi::test
