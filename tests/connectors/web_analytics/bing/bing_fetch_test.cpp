/*
 * Checks how the Bing connector answers a batch of queries from daily traffic, query and page
 * rows. Each test queues fake replies, passes queries to fetch and looks up the answers by query
 * key. Totals and series are computed from the traffic reply, lists from the reply of their
 * dimension, and queries that need the same reply share one request. Windows are counted back from
 * the newest day in the rows, not from today, since the rows lag behind. A shape that is not
 * offered fails in its own answer, while a failed request or a missing key throws for the whole
 * batch.
 */
#include <gtest/gtest.h>

#include "connectors/shared/day_book.h"
#include "connectors/web_analytics/bing/bing_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::bing_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kBingHost = "ssl.bing.com";
constexpr const char* kTraffic = "/webmaster/api.svc/json/GetRankAndTrafficStats";
constexpr const char* kQueries = "/webmaster/api.svc/json/GetQueryStats";
constexpr const char* kPages = "/webmaster/api.svc/json/GetPageStats";
constexpr const char* kSite = "https://www.example.com/";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

// 00:00 UTC of day T (2026-05-15) + offset.
double utcDay(int offset) {
  return utcDayAfter(*Days::date("2026-05-15", Days::utc()), offset);
}

std::string utcKey(int offset) {
  return utcDayKey(utcDay(offset));
}

// Bing's stamp of day T + offset: 07:00 UTC, as for an account on Pacific time, with its offset.
std::string stamp(int offset, int hour = 7) {
  // The cast to a whole number comes before the text is built, as to_string on a double would add
  // decimals inside the stamp. 07:00 plus the twelve hours that the day reading adds is 19:00, so
  // the stamp still falls on day T + offset.
  const auto ms = static_cast<int64_t>(utcDay(offset) + hour * 3600) * 1000;
  return "/Date(" + std::to_string(ms) + "-0700)/";
}

// The figures are Json rather than numbers so that a test can also send text such as "4" or a
// null.
Json traffic(int offset, Json clicks, Json impressions) {
  return {{"Date", stamp(offset)}, {"Clicks", std::move(clicks)}, {"Impressions", std::move(impressions)}};
}

// Page rows use this helper too: their address also stands under "Query".
Json listRow(const std::string& label, int offset, double clicks, double impressions) {
  return {{"Query", label}, {"Date", stamp(offset)}, {"Clicks", clicks}, {"Impressions", impressions}};
}

class BingFetchTest : public AnalyticsConnectorTest {
 protected:
  BingFetchTest() : AnalyticsConnectorTest("src-bing", Provider::bing, {{"apikey", "k1"}}, "site-1") {}

  // Runs all queries in one call against the same site, which is what lets the tests count shared
  // requests.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project(kSite), queries, at());
  }

  BingConnector connector;
};

TEST_F(BingFetchTest, WindowsEndOnTheLastDayBingReported) {
  Json rows = Json::array();
  // Fourteen days, T-16 to T-3, fill exactly two windows of seven: the current one and the one
  // before it.
  for (int d = -16; d <= -3; ++d) rows.push_back(traffic(d, 1, 10));
  rows.push_back(traffic(-5, "4", 20));  // a later row of the same day replaces the earlier one
  // Neither this row nor the next has a usable day. Their 1000 clicks would show up in the totals
  // below if they were counted.
  rows.push_back({{"Date", "/Date(-5)/"}, {"Clicks", 1000}});
  rows.push_back({{"Clicks", 1000}});
  fake().reply("GET", kBingHost, kTraffic, FakeReply::json({{"d", rows}}));
  const Query clicks = query("clicks", QueryKind::total);
  const Query shown = query("impressions", QueryKind::total, "yesterday");
  const Query ctr = query("ctr", QueryKind::total);
  const Query daily = query("clicks", QueryKind::series, "28d");
  const Query rate = query("ctr", QueryKind::series);
  const auto answers = fetch({clicks, shown, ctr, daily, rate});

  // The current window is T-9 to T-3: six days of 1 click plus the replaced day with 4 make 10.
  // The window before it, T-16 to T-10, has 7.
  EXPECT_EQ(answers.at(clicks.key()), (QueryResult{.status = "ok",
                                                   .value = 10,
                                                   .previous = 7,
                                                   .unit = MetricUnit::count,
                                                   .asOf = afternoon(),
                                                   .dataDate = utcKey(-3)}));
  // "yesterday" is the last reported day, T-3, compared with T-4.
  EXPECT_EQ(answers.at(shown.key()).value, 10);
  EXPECT_EQ(answers.at(shown.key()).previous, 10);
  // The rate comes from summed clicks over summed impressions, not from averaged daily rates: 10
  // clicks over 6 * 10 + 20 = 80 impressions is 12.5 percent.
  EXPECT_DOUBLE_EQ(*answers.at(ctr.key()).value, 10.0 / 80 * 100);
  EXPECT_DOUBLE_EQ(*answers.at(ctr.key()).previous, 10);

  const auto& series = *answers.at(daily.key()).series;
  ASSERT_EQ(series.size(), 28u);
  EXPECT_EQ(series.back(), (Point{.t = localDay(-3), .v = 1}));
  // The window reaches back to T-30, before the first row, and days without a row are filled with
  // 0.
  EXPECT_EQ(series.front(), (Point{.t = localDay(-30), .v = 0}));
  // Index 25 counted from T-30 is T-5, the replaced day.
  EXPECT_EQ(series[25].v, 4);
  // Thirteen days of 1 plus one of 4.
  EXPECT_EQ(answers.at(daily.key()).value, 17);
  EXPECT_EQ(answers.at(daily.key()).previous, std::nullopt);
  // Seven points start at T-9, so index 4 is T-5 again: 4 clicks over 20 impressions is 20
  // percent.
  EXPECT_EQ(answers.at(rate.key()).series->at(4).v, 20);

  const auto sent = fake().requests();
  // Five queries of three kinds of figure were answered from a single traffic reply.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "apikey=k1&siteUrl=https%3A%2F%2Fwww.example.com%2F");
}

TEST_F(BingFetchTest, ZerosAndMissingDaysGiveEmptyAnswers) {
  // The two replies for the same path are used in order, the first by the first fetch and the
  // second by the next. A null click count reads as 0.
  fake().reply("GET", kBingHost, kTraffic, FakeReply::json({{"d", {traffic(-2, nullptr, 0)}}}));
  fake().reply("GET", kBingHost, kTraffic,
               FakeReply::json({{"d", {{{"Date", "/Date(-1)/"}, {"Clicks", 3}}}}}));
  const Query series = query("clicks", QueryKind::series, "7d");
  const Query ctr = query("ctr", QueryKind::total);
  const auto zeros = fetch({series, ctr});
  EXPECT_EQ(zeros.at(series.key()).status, "empty");
  EXPECT_EQ(zeros.at(series.key()).value, 0);
  // No impressions would mean dividing by zero; the rate is reported as 0 instead. The total stays
  // "ok" although the all-zero series above is "empty".
  EXPECT_EQ(zeros.at(ctr.key()).status, "ok");
  EXPECT_EQ(zeros.at(ctr.key()).value, 0);

  // This reply has a row but no usable date, so there is no last day to count back from, and the
  // answers carry no figures.
  const auto none = fetch({series, ctr});
  EXPECT_EQ(none.at(series.key()), QueryResult::empty(MetricUnit::count, afternoon()));
  EXPECT_EQ(none.at(ctr.key()), QueryResult::empty(MetricUnit::percent, afternoon()));
}

// The newest query row is T-2, so even a list for "today" covers T-8 to T-2. Rows of one label are
// summed, and rows lacking a label or a date are skipped.
TEST_F(BingFetchTest, ListsShareOneRequestPerDimensionAndCoverAtLeastAWeek) {
  fake().reply("GET", kBingHost, kQueries,
               FakeReply::json({{"d",
                                 {listRow("old", -10, 100, 100),
                                  listRow("edge", -9, 100, 100),  // the start day itself is left out
                                  listRow("in", -8, 2, 30),
                                  listRow("in", -2, 3, 1),
                                  listRow("late", -2, 4, 0),
                                  {{"Date", stamp(-2)}, {"Clicks", 50}},
                                  {{"Query", "no date"}, {"Clicks", 50}}}}}));
  Json pages = Json::array();
  pages.push_back(listRow("https://www.example.com/", -1, 9, 9));
  // Scheme, www and query string do not matter for the label: this row and the next both become
  // "/a" and add up to 4.
  pages.push_back(listRow("http://example.com/a?x=1", -1, 2, 2));
  pages.push_back(listRow("https://www.example.com/a", -1, 2, 2));
  pages.push_back(listRow("not an address", -1, 1, 1));
  // These push the number of distinct pages past the limit of 12 rows checked below.
  for (int i = 0; i < 15; ++i) pages.push_back(listRow("/p" + std::to_string(i), -2, 1, 1));
  fake().reply("GET", kBingHost, kPages, FakeReply::json({{"d", pages}}));
  const Query clicks = query("clicks", QueryKind::list, "today", "queries");
  const Query shown = query("impressions", QueryKind::list, "7d", "queries");
  const Query top = query("clicks", QueryKind::list, "90d", "pages");
  const Query countries = query("clicks", QueryKind::list, "7d", "countries");
  const Query bare = query("clicks", QueryKind::list, "7d");
  const auto answers = fetch({clicks, countries, shown, top, bare});

  EXPECT_EQ(answers.at(clicks.key()),
            (QueryResult{.status = "ok",
                         .rows = std::vector<Row>{{.label = "in", .value = 5}, {.label = "late", .value = 4}},
                         .unit = MetricUnit::count,
                         .asOf = afternoon(),
                         .dataDate = utcKey(-2)}));
  // "in" adds up to 30 + 1, while "late" has no impressions and is left out instead of being shown
  // with 0.
  EXPECT_EQ(answers.at(shown.key()).rows, (std::vector<Row>{{.label = "in", .value = 31}}));
  const auto& rows = *answers.at(top.key()).rows;
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], (Row{.label = "/", .value = 9}));
  EXPECT_EQ(rows[1], (Row{.label = "/a", .value = 4}));
  EXPECT_EQ(answers.at(countries.key()).error, kUnoffered);
  EXPECT_EQ(answers.at(bare.key()).error, kUnoffered);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  // Pages are requested before queries although a queries list was asked for first, so the send
  // order does not follow the order of the batch. The two refused lists add no request.
  EXPECT_EQ(sent[0].path, kPages);
  EXPECT_EQ(sent[1].path, kQueries);
  EXPECT_EQ(sent[1].query, "apikey=k1&siteUrl=https%3A%2F%2Fwww.example.com%2F");
}

// The one row has no date and is dropped. The answer still holds a list of rows, an empty one,
// rather than none.
TEST_F(BingFetchTest, ListsWithoutDatedRowsAreEmpty) {
  fake().reply("GET", kBingHost, kQueries, FakeReply::json({{"d", {{{"Query", "x"}, {"Clicks", 5}}}}}));
  const Query list = query("clicks", QueryKind::list, "7d", "queries");
  EXPECT_EQ(fetch({list}).at(list.key()), (QueryResult{.status = "empty",
                                                       .rows = std::vector<Row>{},
                                                       .unit = MetricUnit::count,
                                                       .asOf = afternoon(),
                                                       .dataDate = ""}));
}

TEST_F(BingFetchTest, UnofferedShapesNeedNoRequest) {
  const Query live = query("clicks", QueryKind::realtime, "today");
  const Query limit = query("clicks", QueryKind::limit);
  const auto answers = fetch({live, limit});
  EXPECT_EQ(answers.at(live.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_EQ(answers.at(limit.key()).error, kUnoffered);
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kBingHost, kTraffic, FakeReply::json({{"d", Json::array()}}));
  // Totals are offered as a shape, so here it is the metric name that is refused.
  const Query unknown = query("position", QueryKind::total);
  EXPECT_EQ(fetch({unknown}).at(unknown.key()).error, kUnoffered);
}

// The traffic reply is good, yet the rate-limited page reply makes the whole call throw, so no
// partial answers come back.
TEST_F(BingFetchTest, AnyFailedRequestFailsTheWholeFetch) {
  fake().reply("GET", kBingHost, kTraffic, FakeReply::json({{"d", {traffic(-1, 1, 1)}}}));
  fake().reply("GET", kBingHost, kPages, FakeReply::rateLimited("5"));
  const MorviError limited = thrownError([&] {
    fetch({query("clicks", QueryKind::total), query("clicks", QueryKind::list, "7d", "pages")});
  });
  EXPECT_EQ(limited.kind(), Kind::rateLimited);
  EXPECT_EQ(limited.message(), "Bing Webmaster Tools is rate limiting requests.");
  // The reply was built with a wait of "5", but the error does not pass it on.
  EXPECT_EQ(limited.retryAfter(), std::nullopt);

  FetchContext keyless = at();
  keyless.secrets.clear();
  // Clears the requests of the first half, so the final check proves that the call without a key
  // sent nothing.
  fake().reset();
  const MorviError missing =
      thrownError([&] { connector.fetch(project(kSite), {query("clicks", QueryKind::total)}, keyless); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Bing key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::bing_test
