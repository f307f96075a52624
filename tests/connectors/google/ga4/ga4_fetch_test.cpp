#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/google/ga4/ga4_fixture.h"

namespace morvi::ga4_test {

using Kind = MorviError::Kind;

constexpr const char* kBatchPath = "/v1beta/properties/123456:batchRunReports";
constexpr const char* kRealtimePath = "/v1beta/properties/123456:runRealtimeReport";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

Json values(const std::vector<Json>& texts) {
  Json list = Json::array();
  for (const Json& text : texts) list.push_back({{"value", text}});
  return list;
}
Json row(const std::vector<Json>& dimensions, const std::vector<Json>& metrics) {
  return {{"dimensionValues", values(dimensions)}, {"metricValues", values(metrics)}};
}
Json report(Json rows = Json::array(), const std::string& currency = "") {
  Json body{{"rows", std::move(rows)}};
  if (!currency.empty()) body["metadata"] = {{"currencyCode", currency}};
  return body;
}
FakeReply batch(std::vector<Json> reports) {
  return FakeReply::json({{"reports", reports}});
}
// The eight-digit day the Data API names a local day T + offset by.
std::string serviceDay(int offset) {
  return compactKey(offset);
}

class GA4FetchTest : public GA4Test {
 protected:
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, double now = afternoon(),
                                           const GA4Connector* with = nullptr) {
    return (with ? *with : connector).fetch(project("123456"), queries, context(now));
  }
};

TEST_F(GA4FetchTest, TotalsOfOneRangeShareOneReportAndBatchesHoldFive) {
  fake().reply("POST", kDataHost, kBatchPath, batch({report(), report()}));
  fake().reply("POST", kDataHost, kBatchPath, batch({}));
  fake().reply("POST", kDataHost, kBatchPath, batch({}));
  std::vector<Query> queries{query("users", QueryKind::total), query("sessions", QueryKind::total),
                             query("users", QueryKind::total, "28d")};
  fetch(queries);
  auto sent = sentTo(kBatchPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.good");
  EXPECT_EQ(sent[0].query, "");
  const Json expected = Json::parse(R"({"requests": [
    {"dateRanges": [{"startDate": "27daysAgo", "endDate": "today"}, {"startDate": "55daysAgo", "endDate": "28daysAgo"}],
     "metrics": [{"name": "activeUsers"}], "keepEmptyRows": true},
    {"dateRanges": [{"startDate": "6daysAgo", "endDate": "today"}, {"startDate": "13daysAgo", "endDate": "7daysAgo"}],
     "metrics": [{"name": "sessions"}, {"name": "activeUsers"}], "keepEmptyRows": true}]})");
  EXPECT_EQ(sent[0].json(), expected);

  fake().reset();
  fake().replyAlways("POST", kDataHost, kBatchPath, batch({}));
  queries = {query("users", QueryKind::total, "today")};
  for (const char* dimension : {"pages", "countries", "sources", "events", "pages", "countries"}) {
    queries.push_back(query("users", QueryKind::list, "yesterday", dimension));
  }
  const auto results = fetch(queries);
  sent = sentTo(kBatchPath);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].json()["requests"].size(), 5u);
  ASSERT_EQ(sent[1].json()["requests"].size(), 2u);
  EXPECT_EQ(
      sent[0].json()["requests"][0]["dateRanges"],
      Json::parse(
          R"([{"startDate": "today", "endDate": "today"}, {"startDate": "yesterday", "endDate": "yesterday"}])"));
  EXPECT_EQ(sent[0].json()["requests"][1],
            Json::parse(R"({"dateRanges": [{"startDate": "yesterday", "endDate": "yesterday"}],
                            "dimensions": [{"name": "pagePath"}], "metrics": [{"name": "activeUsers"}],
                            "orderBys": [{"metric": {"metricName": "activeUsers"}, "desc": true}], "limit": 12})"));
  EXPECT_EQ(sent[1].json()["requests"][1]["dimensions"], Json::parse(R"([{"name": "country"}])"));
  // Reports the replies left out are answered as unoffered.
  EXPECT_EQ(results.at(queries[0].key()).error, kUnoffered);
}

TEST_F(GA4FetchTest, TotalsReadBothRanges) {
  fake().reply("POST", kDataHost, kBatchPath,
               batch({report(), report({row({"date_range_1"}, {"0.25", "100", "1e999", "9.5"}),
                                        row({"date_range_0"}, {"0.5", "120", "x", "12.25"})},
                                       "EUR")}));
  const std::vector<Query> queries{query("users", QueryKind::total),
                                   query("engagement_rate", QueryKind::total),
                                   query("revenue", QueryKind::total), query("sessions", QueryKind::total),
                                   query("views", QueryKind::total, "30d")};
  const auto results = fetch(queries);
  const auto& users = results.at(queries[0].key());
  EXPECT_EQ(
      users,
      (QueryResult{
          .status = "ok", .value = 12.25, .previous = 9.5, .unit = MetricUnit::count, .asOf = afternoon()}));
  const auto& rate = results.at(queries[1].key());
  EXPECT_EQ(rate.value, 50);
  EXPECT_EQ(rate.previous, 25);
  EXPECT_EQ(rate.unit, MetricUnit::percent);
  const auto& revenue = results.at(queries[2].key());
  EXPECT_EQ(revenue.value, 120);
  EXPECT_EQ(revenue.previous, 100);
  EXPECT_EQ(revenue.currency, "EUR");
  EXPECT_EQ(revenue.unit, MetricUnit::currency);
  // Ranges report in text order ("30d" before "7d"), metrics by id: engagement_rate, revenue,
  // sessions, users; "x" and 1e999 read as nothing.
  EXPECT_EQ(results.at(queries[3].key()).value, 0);
  EXPECT_EQ(results.at(queries[3].key()).previous, 0);
  const auto& empty = results.at(queries[4].key());
  EXPECT_EQ(empty,
            (QueryResult{
                .status = "ok", .value = 0, .previous = 0, .unit = MetricUnit::count, .asOf = afternoon()}));
}

// The Data API sends engagementRate as a fraction ("0.7239 means 72.39%", API schema at
// https://developers.google.com/analytics/devguides/reporting/data/v1/api-schema); a reply giving
// the percentage instead shows that percentage, never a thousand percent.
TEST_F(GA4FetchTest, AnEngagementRateAboveOneIsReadAsAPercentage) {
  fake().reply("POST", kDataHost, kBatchPath,
               batch({report({row({"date_range_1"}, {"0.7239"}), row({"date_range_0"}, {"10"})})}));
  const Query rate = query("engagement_rate", QueryKind::total);
  const auto results = fetch({rate});
  EXPECT_EQ(results.at(rate.key()).value, 10);
  EXPECT_DOUBLE_EQ(*results.at(rate.key()).previous, 72.39);
}

TEST_F(GA4FetchTest, SeriesHoldOnePointPerLocalDay) {
  struct Case {
    const char* name;
    std::string range;
    std::vector<int> replyDays;  // local days T + offset the reply holds, each with its offset + 10
    std::vector<int> pointDays;
    std::string status;
  };
  for (const Case& c : std::vector<Case>{
           {"7d up to today", "7d", {-6, -5, -4, -3, -2, -1, 0}, {-6, -5, -4, -3, -2, -1, 0}, "ok"},
           {"reply reaches tomorrow", "7d", {-6, 1, -3}, {-5, -4, -3, -2, -1, 0, 1}, "ok"},
           {"no rows", "7d", {}, {-6, -5, -4, -3, -2, -1, 0}, "empty"},
           {"yesterday", "yesterday", {-1}, {-1}, "ok"},
           {"yesterday without rows", "yesterday", {}, {-1}, "empty"}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    Json rows = Json::array();
    for (const int offset : c.replyDays) {
      rows.push_back(row({serviceDay(offset)}, {"0.5", std::to_string(offset + 10)}));
    }
    rows.push_back(row({"2026051"}, {"999", "1"}));
    fake().reply("POST", kDataHost, kBatchPath, batch({report(rows, "USD")}));
    const std::vector<Query> queries{query("users", QueryKind::series, c.range),
                                     query("engagement_rate", QueryKind::series, c.range)};
    const auto results = fetch(queries);
    const auto& users = results.at(queries[0].key());
    ASSERT_TRUE(users.series.has_value());
    std::vector<Point> expected;
    double sum = 0;
    for (const int offset : c.pointDays) {
      const bool present = std::ranges::find(c.replyDays, offset) != c.replyDays.end();
      expected.push_back({.t = localDay(offset), .v = present ? offset + 10.0 : 0});
      sum += expected.back().v;
    }
    EXPECT_EQ(*users.series, expected);
    EXPECT_EQ(users.status, c.status);
    EXPECT_EQ(users.value, sum);
    EXPECT_EQ(users.currency, std::nullopt);
    const auto& rate = results.at(queries[1].key());
    EXPECT_EQ(rate.value, std::nullopt);
    EXPECT_EQ(rate.series->back().v, c.replyDays.empty() ? 0 : 50);
  }
}

// A daily report of a property whose reporting zone is `zone`, shaped as the Data API guide's example
// reply (https://developers.google.com/analytics/devguides/reporting/data/v1/basics: "metadata":
// {"currencyCode": "USD", "timeZone": "America/Los_Angeles"}), its rows moved onto the property's days
// T + offset.
Json zonedReport(const std::vector<int>& offsets, const std::string& zone) {
  Json rows = Json::array();
  for (const int offset : offsets) rows.push_back(row({serviceDay(offset)}, {std::to_string(offset + 10)}));
  return {{"dimensionHeaders", {{{"name", "date"}}}},
          {"metricHeaders", {{{"name", "activeUsers"}, {"type", "TYPE_INTEGER"}}}},
          {"rows", std::move(rows)},
          {"rowCount", offsets.size()},
          {"metadata", {{"currencyCode", "USD"}, {"timeZone", zone}}},
          {"kind", "analyticsData#runReport"}};
}

TEST_F(GA4FetchTest, SeriesDaysAreTheProperty) {
  struct Case {
    const char* name;
    std::string zone;
    double now;  // on the computer's clock in Berlin
    std::string range;
    std::vector<int> replyDays;
    std::vector<int> pointDays;
  };
  // 06:00 in Berlin on day T is still the evening of T - 1 in Los Angeles; 20:00 is already T + 1 in
  // Tokyo.
  const double berlinMorning = localDay(0) + 6 * 3600;
  const double berlinEvening = localDay(0) + 20 * 3600;
  for (const Case& c : std::vector<Case>{
           {"west, full week",
            "America/Los_Angeles",
            berlinMorning,
            "7d",
            {-7, -6, -5, -4, -3, -2, -1},
            {-7, -6, -5, -4, -3, -2, -1}},
           {"west, quiet today",
            "America/Los_Angeles",
            berlinMorning,
            "7d",
            {-7, -3},
            {-7, -6, -5, -4, -3, -2, -1}},
           {"west, yesterday without rows", "America/Los_Angeles", berlinMorning, "yesterday", {}, {-2}},
           {"east, without rows", "Asia/Tokyo", berlinEvening, "7d", {}, {-5, -4, -3, -2, -1, 0, 1}},
           {"unknown zone", "Mars/Olympus", berlinMorning, "7d", {}, {-6, -5, -4, -3, -2, -1, 0}}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("POST", kDataHost, kBatchPath, batch({zonedReport(c.replyDays, c.zone)}));
    const Query users = query("users", QueryKind::series, c.range);
    const auto results = fetch({users}, c.now);
    std::vector<Point> expected;
    for (const int offset : c.pointDays) {
      const bool present = std::ranges::find(c.replyDays, offset) != c.replyDays.end();
      expected.push_back({.t = localDay(offset), .v = present ? offset + 10.0 : 0});
    }
    EXPECT_EQ(results.at(users.key()).series, expected);
  }
}

TEST_F(GA4FetchTest, SeriesAskForDailyRowsInDateOrder) {
  fake().reply("POST", kDataHost, kBatchPath, batch({}));
  fetch({query("revenue", QueryKind::series, "90d"), query("events", QueryKind::series, "90d")});
  EXPECT_EQ(sentTo(kBatchPath)[0].json()["requests"][0], Json::parse(R"({
    "dateRanges": [{"startDate": "89daysAgo", "endDate": "today"}], "dimensions": [{"name": "date"}],
    "metrics": [{"name": "eventCount"}, {"name": "totalRevenue"}],
    "orderBys": [{"dimension": {"dimensionName": "date"}}], "limit": 400})"));
}

TEST_F(GA4FetchTest, ListsKeepTheServiceOrderWithinTheirLimit) {
  Json rows = Json::array({row({"/"}, {"40"}), row({""}, {"30"}), row({"(not set)"}, {"20"}),
                           row({"/x"}, {"many"}), row({}, {"10"}), row({"/y"}, {})});
  for (int i = 0; i < 20; ++i) rows.push_back(row({"/p" + std::to_string(i)}, {"1"}));
  fake().reply("POST", kDataHost, kBatchPath, batch({report(rows), report()}));
  const std::vector<Query> queries{
      query("views", QueryKind::list, "7d", "pages"), query("users", QueryKind::list, "7d", "countries"),
      query("users", QueryKind::list, "7d", "cities"), query("users", QueryKind::list, "7d")};
  const auto results = fetch(queries);
  const auto& pages = results.at(queries[0].key());
  EXPECT_EQ(pages.status, "ok");
  ASSERT_EQ(pages.rows->size(), 12u);
  EXPECT_EQ((*pages.rows)[0], (Row{.label = "/", .value = 40}));
  EXPECT_EQ((*pages.rows)[1], (Row{.label = "(not set)", .value = 30}));
  EXPECT_EQ((*pages.rows)[2], (Row{.label = "(not set)", .value = 20}));
  EXPECT_EQ((*pages.rows)[3], (Row{.label = "/p0", .value = 1}));
  EXPECT_EQ(pages.value, std::nullopt);
  EXPECT_EQ(
      results.at(queries[1].key()),
      (QueryResult{
          .status = "empty", .rows = std::vector<Row>{}, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(queries[2].key()).error, kUnoffered);
  EXPECT_EQ(results.at(queries[3].key()).error, kUnoffered);
  EXPECT_EQ(sentTo(kBatchPath)[0].json()["requests"].size(), 2u);
}

TEST_F(FirebaseTest, ScreensAndMessagesAreTheAppsOwn) {
  fake().reply("POST", kDataHost, kBatchPath, batch({report()}));
  fake().reply("POST", kDataHost, kBatchPath, FakeReply::text("", 503));
  connector.fetch(project("123456"), {query("views", QueryKind::list, "7d", "pages")}, context());
  EXPECT_EQ(sentTo(kBatchPath)[0].json()["requests"][0]["dimensions"],
            Json::parse(R"([{"name": "unifiedScreenName"}])"));
  const MorviError error =
      thrownError([&] { connector.fetch(project("123456"), {query("views", QueryKind::total)}, context()); });
  EXPECT_EQ(error.message(), "Firebase answered 503.");
}

TEST_F(GA4FetchTest, RealtimeIsOneRequestOfItsOwn) {
  fake().reply("POST", kDataHost, kRealtimePath, FakeReply::json(report({row({}, {"17"})})));
  fake().reply("POST", kDataHost, kRealtimePath, FakeReply::json({{"rows", "none"}}));
  const Query live = query("users", QueryKind::realtime, "today");
  auto results = fetch({live});
  EXPECT_EQ(results.at(live.key()), (QueryResult{.status = "ok",
                                                 .value = 17,
                                                 .unit = MetricUnit::count,
                                                 .asOf = afternoon(),
                                                 .note = "last 30 minutes"}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, kRealtimePath);
  EXPECT_EQ(sent[0].json(), Json::parse(R"({"metrics": [{"name": "activeUsers"}]})"));
  results = fetch({live});
  EXPECT_EQ(results.at(live.key()).value, 0);
}

TEST_F(GA4FetchTest, UnofferedQueriesStillTakeATokenButNoRequest) {
  renewsTo("ya29.renewed");
  const std::vector<Query> queries{query("bounce_rate", QueryKind::total), query("users", QueryKind::limit)};
  const auto results = connector.fetch(project("123456"), queries, expired());
  for (const Query& q : queries) {
    EXPECT_EQ(results.at(q.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  }
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, "oauth2.googleapis.com");
}

TEST_F(GA4FetchTest, ARefusedBatchFailsItsOwnReportsOnly) {
  // The Data API's refusal of a batch with one report it will not run: Google's error model
  // (https://cloud.google.com/apis/design/errors) with the Data API's message for such a report.
  const std::string reason =
      "The request's dimensions & metrics are incompatible. To learn more, see "
      "https://ga-dev-tools.web.app/ga4/dimensions-metrics-explorer/";
  fake().reply("POST", kDataHost, kBatchPath,
               FakeReply::json(
                   {{"error", {{"code", 400}, {"message", reason}, {"status", "INVALID_ARGUMENT"}}}}, 400));
  fake().reply("POST", kDataHost, kBatchPath, batch({report({row({"date_range_0"}, {"21"})})}));
  fake().reply("POST", kDataHost, kRealtimePath, FakeReply::json(report({row({}, {"17"})})));
  std::vector<Query> queries;
  for (const char* range : {"today", "yesterday", "7d", "28d", "30d", "90d"}) {
    queries.push_back(query("users", QueryKind::total, range));
  }
  queries.push_back(query("users", QueryKind::realtime, "today"));
  const auto results = fetch(queries);

  // Ranges go in text order: the first batch holds "28d" to "today", the second "yesterday".
  for (const size_t i : {0u, 2u, 3u, 4u, 5u}) {
    EXPECT_EQ(results.at(queries[i].key()), QueryResult::failed("Google Analytics answered 400: " + reason,
                                                                MetricUnit::count, afternoon()));
  }
  EXPECT_EQ(results.at(queries[1].key()).value, 21);
  EXPECT_EQ(results.at(queries[6].key()).value, 17);
  EXPECT_EQ(fake().requests().size(), 3u);
}

TEST_F(GA4FetchTest, AFailedLaterBatchFailsTheWholeFetch) {
  fake().reply("POST", kDataHost, kBatchPath, batch({report(), report(), report(), report(), report()}));
  std::vector<Query> queries;
  for (const char* range : {"today", "yesterday", "7d", "28d", "30d", "90d"}) {
    queries.push_back(query("users", QueryKind::total, range));
  }
  for (const ExpectedError& c : mappedFailures("Google Analytics")) {
    fake().reset();
    fake().reply("POST", kDataHost, kBatchPath, batch({report(), report(), report(), report(), report()}));
    fake().reply("POST", kDataHost, kBatchPath, c.reply);
    expectError(thrownError([&] { fetch(queries); }), c);
  }
  fake().reset();
  fake().reply("POST", kDataHost, kRealtimePath, FakeReply::rateLimited("30"));
  expectError(thrownError([&] { fetch({query("users", QueryKind::realtime, "today")}); }),
              mappedFailures("Google Analytics")[0]);
}

TEST_F(GA4FetchTest, PropertyIdsArePercentEncodedInReportPaths) {
  fake().reply("POST", kDataHost, "/v1beta/properties/1%2F..%2F2:batchRunReports", batch({report()}));
  fake().reply("POST", kDataHost, "/v1beta/properties/1%2F..%2F2:runRealtimeReport",
               FakeReply::json(report()));
  const std::vector<Query> queries{query("users", QueryKind::total),
                                   query("users", QueryKind::realtime, "today")};
  const auto results = connector.fetch(project("1/../2"), queries, context());
  EXPECT_EQ(results.at(queries[0].key()).status, "ok");
  EXPECT_EQ(results.at(queries[1].key()).status, "ok");
}

}  // namespace morvi::ga4_test
