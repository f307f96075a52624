#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/google/google_connector_test.h"
#include "connectors/google/searchconsole/search_console_connector.h"

namespace morvi::searchconsole_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "www.googleapis.com";
constexpr const char* kQueryPath = "/webmasters/v3/sites/sc-domain%3Aexample.com/searchAnalytics/query";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

Json row(const Json& key, const Json& clicks, const Json& impressions, const Json& position = nullptr) {
  Json r{{"keys", {key}}, {"clicks", clicks}, {"impressions", impressions}};
  if (!position.is_null()) r["position"] = position;
  return r;
}
FakeReply rows(Json list) {
  return FakeReply::json({{"rows", std::move(list)}});
}
Json body(const std::string& from, const std::string& to, const std::string& dimension, int limit) {
  return {{"startDate", from},
          {"endDate", to},
          {"dimensions", {dimension}},
          {"rowLimit", limit},
          {"dataState", "final"}};
}

class SearchConsoleFetchTest : public GoogleConnectorTest {
 protected:
  SearchConsoleFetchTest() : GoogleConnectorTest(Provider::gsc, "prj_gsc") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("sc-domain:example.com"), queries, context());
  }

  SearchConsoleConnector connector;
};

// Days -9 to -3 (UTC) show 2 clicks of 20 impressions at position 3 a day, days -16 to -10 one click
// of 10 impressions at position 5; day -3 is the newest with data.
TEST_F(SearchConsoleFetchTest, WindowsEndOnTheNewestDayWithData) {
  Json list = Json::array({row(trailingCalendar().key(-3), 100, 100, 1),
                           {{"keys", Json::array()}, {"clicks", 5}},
                           {{"clicks", 5}}});
  for (int day = -16; day <= -3; ++day) {
    list.push_back(day >= -9 ? row(trailingCalendar().key(day), 2, 20, 3)
                             : row(trailingCalendar().key(day), "1", 10, "5"));
  }
  fake().reply("POST", kHost, kQueryPath, rows(list));
  const std::vector<Query> queries{
      query("clicks", QueryKind::total),           query("ctr", QueryKind::total),
      query("position", QueryKind::total, "28d"),  query("impressions", QueryKind::series),
      query("clicks", QueryKind::series, "today"), query("position", QueryKind::total)};
  const auto results = fetch(queries);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.good");
  EXPECT_EQ(sent[0].json(), body(trailingCalendar().key(-61), trailingCalendar().key(0), "date", 1000));

  EXPECT_EQ(results.at(queries[0].key()), (QueryResult{.status = "ok",
                                                       .value = 14,
                                                       .previous = 7,
                                                       .unit = MetricUnit::count,
                                                       .asOf = afternoon(),
                                                       .dataDate = trailingCalendar().key(-3)}));
  EXPECT_EQ(results.at(queries[1].key()).value, 10);
  EXPECT_EQ(results.at(queries[1].key()).previous, 10);
  const auto& longPosition = results.at(queries[2].key());
  EXPECT_DOUBLE_EQ(*longPosition.value, (420.0 + 350.0) / 210.0);
  EXPECT_EQ(longPosition.previous, std::nullopt);
  EXPECT_EQ(longPosition.status, "ok");
  EXPECT_EQ(longPosition.unit, MetricUnit::position);
  EXPECT_EQ(results.at(queries[5].key()).value, 3);
  EXPECT_EQ(results.at(queries[5].key()).previous, 5);

  const auto& series = results.at(queries[3].key());
  ASSERT_TRUE(series.series.has_value());
  ASSERT_EQ(series.series->size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ((*series.series)[i],
              (Point{.t = *Days::date(trailingCalendar().key(i - 9), Days::currentZone()), .v = 20}));
  }
  EXPECT_EQ(series.value, 140);
  EXPECT_EQ(series.previous, std::nullopt);
  EXPECT_EQ(series.dataDate, trailingCalendar().key(-3));
  const auto& today = results.at(queries[4].key());
  EXPECT_EQ(
      today.series,
      (std::vector<Point>{{.t = *Days::date(trailingCalendar().key(-3), Days::currentZone()), .v = 2}}));
}

TEST_F(SearchConsoleFetchTest, WindowsWithoutImpressions) {
  fake().reply("POST", kHost, kQueryPath, rows({row(trailingCalendar().key(-20), 0, 0)}));
  const std::vector<Query> queries{query("position", QueryKind::total), query("ctr", QueryKind::total),
                                   query("clicks", QueryKind::series)};
  const auto results = fetch(queries);
  EXPECT_EQ(results.at(queries[0].key()), (QueryResult{.status = "ok",
                                                       .unit = MetricUnit::position,
                                                       .asOf = afternoon(),
                                                       .dataDate = trailingCalendar().key(-20)}));
  EXPECT_EQ(results.at(queries[1].key()).value, 0);
  const auto& series = results.at(queries[2].key());
  EXPECT_EQ(series.status, "empty");
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->back(),
            (Point{.t = *Days::date(trailingCalendar().key(-20), Days::currentZone()), .v = 0}));
}

TEST_F(SearchConsoleFetchTest, WithoutDataTotalsAreEmptyAndListsEndTwoDaysAgo) {
  fake().reply("POST", kHost, kQueryPath, FakeReply::json({{"rows", "none"}}));
  fake().reply("POST", kHost, kQueryPath, rows({row("best shoes", 0, 9), row("cheap shoes", 0, 12)}));
  const std::vector<Query> queries{query("clicks", QueryKind::list, "28d", "queries"),
                                   query("clicks", QueryKind::total, "90d"), query("ctr", QueryKind::series)};
  const auto results = fetch(queries);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json(), body(trailingCalendar().key(-185), trailingCalendar().key(0), "date", 1000));
  EXPECT_EQ(sent[1].json(), body(trailingCalendar().key(-29), trailingCalendar().key(-2), "query", 12));
  EXPECT_EQ(results.at(queries[1].key()), QueryResult::empty(MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(queries[2].key()), QueryResult::empty(MetricUnit::percent, afternoon()));
  EXPECT_EQ(results.at(queries[0].key()),
            (QueryResult{.status = "ok",
                         .rows = std::vector<Row>{{.label = "cheap shoes", .value = 12},
                                                  {.label = "best shoes", .value = 9}},
                         .unit = MetricUnit::count,
                         .asOf = afternoon(),
                         .note = "No clicks yet; ranked by impressions"}));
}

TEST_F(SearchConsoleFetchTest, ListsRankTheirRows) {
  fake().reply("POST", kHost, kQueryPath, rows({row(trailingCalendar().key(-3), 1, 1)}));
  Json pages = Json::array({row("https://example.com/", 3, 50, 1.25),
                            row("https://example.com/a?b=1", 7, 10, 4.75),
                            row("not an address", 3, 80),
                            row("https://example.com", 3, 5, "2"),
                            {{"keys", {1}}, {"clicks", 99}},
                            {{"keys", "x"}, {"clicks", 99}}});
  for (int i = 0; i < 12; ++i) pages.push_back(row("/p" + std::to_string(i), 1, 1));
  fake().reply("POST", kHost, kQueryPath, rows(pages));
  fake().reply("POST", kHost, kQueryPath, rows({row("deu", 0, 3), row("usa", 0, 4)}));
  fake().reply("POST", kHost, kQueryPath, rows({}));
  const std::vector<Query> queries{query("clicks", QueryKind::list, "7d", "pages"),
                                   query("impressions", QueryKind::list, "today", "countries"),
                                   query("impressions", QueryKind::list, "7d", "queries"),
                                   query("clicks", QueryKind::list, "7d", "devices"),
                                   query("clicks", QueryKind::list, "7d"),
                                   query("visits", QueryKind::list, "7d", "pages"),
                                   query("clicks", QueryKind::realtime, "today"),
                                   query("clicks", QueryKind::limit, "today")};
  const auto results = fetch(queries);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].json(), body(trailingCalendar().key(-9), trailingCalendar().key(-3), "page", 12));
  EXPECT_EQ(sent[2].json(), body(trailingCalendar().key(-3), trailingCalendar().key(-3), "country", 12));
  const auto& top = results.at(queries[0].key());
  ASSERT_EQ(top.rows->size(), 12u);
  EXPECT_EQ((*top.rows)[0], (Row{.label = "/a", .value = 7, .extra = "pos 4.8"}));
  EXPECT_EQ((*top.rows)[1], (Row{.label = "/", .value = 3, .extra = "pos 1.2"}));
  EXPECT_EQ((*top.rows)[2], (Row{.label = "not an address", .value = 3}));
  EXPECT_EQ((*top.rows)[3], (Row{.label = "/", .value = 3, .extra = "pos 2.0"}));
  EXPECT_EQ((*top.rows)[4].label, "/p0");
  EXPECT_EQ(top.note, std::nullopt);
  EXPECT_EQ(top.dataDate, trailingCalendar().key(-3));
  const auto& countries = results.at(queries[1].key());
  EXPECT_EQ(*countries.rows, (std::vector<Row>{{.label = "USA", .value = 4}, {.label = "DEU", .value = 3}}));
  EXPECT_EQ(countries.note, std::nullopt);
  EXPECT_EQ(results.at(queries[2].key()).status, "empty");
  EXPECT_EQ(results.at(queries[2].key()).note, std::nullopt);
  for (size_t i = 3; i < queries.size(); ++i) {
    EXPECT_EQ(results.at(queries[i].key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  }
}

TEST_F(SearchConsoleFetchTest, AnEmptyBatchStillFixesTheAnchor) {
  fake().reply("POST", kHost, kQueryPath, rows({}));
  EXPECT_TRUE(fetch({}).empty());
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), body(trailingCalendar().key(-19), trailingCalendar().key(0), "date", 1000));
}

// Nothing carries over: a later fetch asks afresh up to its own day and answers at its own time.
TEST_F(SearchConsoleFetchTest, EachFetchStandsOnItsOwnDay) {
  fake().reply("POST", kHost, kQueryPath, rows({row(trailingCalendar().key(-3), 4, 40)}));
  fake().reply("POST", kHost, kQueryPath, rows({row(trailingCalendar().key(-1), 6, 60)}));
  const Query clicks = query("clicks", QueryKind::total, "today");
  const auto first = fetch({clicks});
  const double later = afternoon() + 2 * 86400;
  const auto second = connector.fetch(project("sc-domain:example.com"), {clicks}, context(later));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json(), body(trailingCalendar().key(-7), trailingCalendar().key(0), "date", 1000));
  EXPECT_EQ(sent[1].json(), body(trailingCalendar().key(-5), trailingCalendar().key(2), "date", 1000));
  EXPECT_EQ(first.at(clicks.key()).value, 4);
  EXPECT_EQ(first.at(clicks.key()).dataDate, trailingCalendar().key(-3));
  EXPECT_EQ(second.at(clicks.key()).value, 6);
  EXPECT_EQ(second.at(clicks.key()).previous, 0);
  EXPECT_EQ(second.at(clicks.key()).dataDate, trailingCalendar().key(-1));
  EXPECT_EQ(second.at(clicks.key()).asOf, later);
}

TEST_F(SearchConsoleFetchTest, ARefusedRequestFailsOnlyTheQueriesItServes) {
  // Google's error model (https://cloud.google.com/apis/design/errors) with its message for an
  // INVALID_ARGUMENT refusal.
  const FakeReply refused = FakeReply::json({{"error",
                                              {{"code", 400},
                                               {"message", "Request contains an invalid argument."},
                                               {"status", "INVALID_ARGUMENT"}}}},
                                            400);
  const QueryResult failed = QueryResult::failed(
      "Search Console answered 400: Request contains an invalid argument.", MetricUnit::count, afternoon());
  const Query total = query("clicks", QueryKind::total);
  const Query queriesList = query("clicks", QueryKind::list, "7d", "queries");
  const Query pagesList = query("impressions", QueryKind::list, "7d", "pages");

  fake().reply("POST", kHost, kQueryPath, rows({row(trailingCalendar().key(-3), 4, 40)}));
  fake().reply("POST", kHost, kQueryPath, refused);
  fake().reply("POST", kHost, kQueryPath, rows({row("https://example.com/shoes", 1, 30)}));
  auto results = fetch({total, queriesList, pagesList});
  EXPECT_EQ(results.at(total.key()).value, 4);
  EXPECT_EQ(results.at(queriesList.key()), failed);
  EXPECT_EQ(*results.at(pagesList.key()).rows, (std::vector<Row>{{.label = "/shoes", .value = 30}}));

  // Without the daily figures the lists end two days ago, as they do for a site without data.
  fake().reset();
  fake().reply("POST", kHost, kQueryPath, refused);
  fake().reply("POST", kHost, kQueryPath, rows({row("shoes", 2, 20)}));
  fake().reply("POST", kHost, kQueryPath, rows({row("https://example.com/", 1, 10)}));
  results = fetch({total, queriesList, pagesList});
  EXPECT_EQ(results.at(total.key()), failed);
  EXPECT_EQ(*results.at(queriesList.key()).rows, (std::vector<Row>{{.label = "shoes", .value = 2}}));
  EXPECT_EQ(results.at(pagesList.key()).rows->size(), 1u);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].json(), body(trailingCalendar().key(-8), trailingCalendar().key(-2), "query", 12));
}

TEST_F(SearchConsoleFetchTest, OtherFailedRequestsFailTheFetch) {
  for (const ExpectedError& c : mappedFailures("Search Console")) {
    fake().reset();
    fake().reply("POST", kHost, kQueryPath, rows({row(trailingCalendar().key(-3), 1, 1)}));
    fake().reply("POST", kHost, kQueryPath, c.reply);
    expectError(
        thrownError([&] {
          fetch({query("clicks", QueryKind::total), query("clicks", QueryKind::list, "7d", "queries")});
        }),
        c);
  }
}

}  // namespace morvi::searchconsole_test
