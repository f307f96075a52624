#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ads/ads_connector_test.h"
#include "connectors/ads/metaads/metaads_api.h"
#include "connectors/ads/metaads/metaads_connector.h"

namespace morvi::test {

inline constexpr const char* kGraphHost = "graph.facebook.com";
inline constexpr const char* kMetaToken = "EAAGtesttokenabcdefghijklmnopqrstuvwxyz0123";
inline constexpr const char* kInsightsPath = "/v27.0/act_123/insights";

// A Meta Ads source "src_meta01" with one ad account "act_123" kept in New York and priced in USD.
class MetaAdsTest : public AdsConnectorTest {
 protected:
  MetaAdsTest() : AdsConnectorTest("src_meta01", Provider::metaads, {{"key", kMetaToken}}, "prj_meta01") {}

  static std::string graph(const std::string& path) { return "/v27.0/" + path; }

  // One page of a Graph list; `after` adds a next page with that cursor.
  static Json page(Json data, const std::optional<std::string>& after = std::nullopt) {
    Json body{{"data", std::move(data)}};
    if (after) {
      body["paging"] = {{"cursors", {{"after", *after}}}, {"next", "https://graph.facebook.com/next"}};
    }
    return body;
  }

  // A reply whose usage header asks to wait that many minutes.
  static FakeReply waiting(Json body, double minutes) {
    FakeReply reply = FakeReply::json(std::move(body));
    reply.headers["X-Business-Use-Case-Usage"] =
        Json{{"123", {{{"call_count", 40}, {"estimated_time_to_regain_access", minutes}}}}}.dump();
    return reply;
  }

  static Json dayRow(int offset, Json spend, Json impressions, Json clicks, Json reach) {
    return {{"date_start", adsCalendar().key(offset)},
            {"date_stop", adsCalendar().key(offset)},
            {"spend", spend},
            {"impressions", impressions},
            {"clicks", clicks},
            {"reach", reach}};
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = adsCalendar().at(0, 15),
                                           StringMap meta = {{"timeZone", kAdsZone},
                                                             {"currency", "USD"}}) const {
    return connector.fetch(account("act_123", std::move(meta)), queries, context(now));
  }

  std::optional<std::string> pause() const { return cache->kv("metaads.pause.src_meta01"); }

  MetaAdsConnector connector;
};

}  // namespace morvi::test
