#include <gtest/gtest.h>

#include "connectors/analytics/fathom/fathom_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::fathom_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kFathomHost = "api.usefathom.com";
constexpr const char* kAggregations = "/v1/aggregations";
constexpr const char* kCurrent = "/v1/current_visitors";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

// The five items every aggregation starts with, for the local days T + first to T + last.
std::string span(int first, int last) {
  return "entity=pageview&entity_id=SITE%201&date_from=" + localKey(first) +
         "%2000%3A00%3A00&date_to=" + localKey(last) + "%2023%3A59%3A59&timezone=Europe%2FBerlin";
}

class FathomFetchTest : public AnalyticsConnectorTest {
 protected:
  FathomFetchTest() : AnalyticsConnectorTest("src-fathom", Provider::fathom, {{"key", "tok"}}, "p-1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("SITE 1"), queries, at());
  }

  static void aggregation(const Json& rows) {
    fake().reply("GET", kFathomHost, kAggregations, FakeReply::json(rows));
  }

  FathomConnector connector;
};

TEST_F(FathomFetchTest, TotalsShareOnePairOfRequestsPerRange) {
  aggregation(
      Json::array({{{"uniques", "120"}, {"pageviews", 300}, {"bounce_rate", 0.42}, {"avg_duration", 61.5}}}));
  aggregation(Json::array({{{"uniques", 100}, {"bounce_rate", 42}}}));
  aggregation(Json::array());
  aggregation(Json::array({{{"pageviews", 9}}}));
  const Query visitors = query("visitors", QueryKind::total);
  const Query pageviews = query("pageviews", QueryKind::total);
  const Query bounce = query("bounce_rate", QueryKind::total);
  const Query duration = query("visit_duration", QueryKind::total);
  const Query yesterday = query("pageviews", QueryKind::total, "yesterday");
  const auto results = fetch({visitors, pageviews, bounce, duration, yesterday});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].query, span(-6, 0) + "&aggregates=avg_duration%2Cbounce_rate%2Cpageviews%2Cuniques");
  EXPECT_EQ(sent[1].query, span(-13, -7) + "&aggregates=avg_duration%2Cbounce_rate%2Cpageviews%2Cuniques");
  EXPECT_EQ(sent[2].query, span(-1, -1) + "&aggregates=pageviews");
  EXPECT_EQ(sent[3].query, span(-2, -2) + "&aggregates=pageviews");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");

  EXPECT_EQ(
      results.at(visitors.key()),
      (QueryResult{
          .status = "ok", .value = 120, .previous = 100, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(pageviews.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(bounce.key()).value, 42);
  EXPECT_EQ(results.at(bounce.key()).previous, 42);
  EXPECT_EQ(results.at(bounce.key()).unit, MetricUnit::percent);
  EXPECT_EQ(results.at(duration.key()).value, 61.5);
  EXPECT_EQ(results.at(duration.key()).unit, MetricUnit::duration);
  EXPECT_EQ(results.at(yesterday.key()),
            (QueryResult{
                .status = "ok", .value = 0, .previous = 9, .unit = MetricUnit::count, .asOf = afternoon()}));
}

TEST_F(FathomFetchTest, EachFetchTakesItsWindowFromItsOwnTime) {
  const Query total = query("visitors", QueryKind::total, "yesterday");
  for (const int day : {0, 1}) {
    fake().reset();
    aggregation(Json::array({{{"uniques", day + 1}}}));
    aggregation(Json::array());
    const double now = afternoon() + day * 86400.0;
    const QueryResult result = connector.fetch(project("SITE 1"), {total}, at({}, now)).at(total.key());
    EXPECT_EQ(result,
              (QueryResult{.status = "ok", .value = day + 1.0, .unit = MetricUnit::count, .asOf = now}));
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, span(day - 1, day - 1) + "&aggregates=uniques");
    EXPECT_EQ(sent[1].query, span(day - 2, day - 2) + "&aggregates=uniques");
  }
}

TEST_F(FathomFetchTest, BounceRatesReadAsPercentages) {
  const struct {
    Json cell;
    std::optional<double> previous;
  } cases[] = {
      {0.42, 42}, {"0.42", 42}, {1, 100}, {42, 42}, {0, 0}, {"12k", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) {
    fake().reset();
    aggregation(Json::array({Json::object()}));
    aggregation(Json::array({{{"bounce_rate", c.cell}}}));
    const Query bounce = query("bounce_rate", QueryKind::total);
    EXPECT_EQ(fetch({bounce}).at(bounce.key()).previous, c.previous) << c.cell.dump();
  }
}

TEST_F(FathomFetchTest, DaysAreTheComputersAndRowsComeBareOrWrapped) {
  // The aggregation row of https://usefathom.com/api#aggregation, trimmed; the newer reference
  // wraps the rows as a list object.
  const Json row = {{"visits", "3"},          {"uniques", "2"},     {"pageviews", "5"},
                    {"avg_duration", "24.5"}, {"bounce_rate", 0.5}, {"date", localKey(0)}};
  const struct {
    std::string name;
    Json reply;
  } cases[] = {
      {"a bare list", Json::array({row})},
      {"a list object", {{"object", "list"}, {"data", Json::array({row})}}},
  };
  // 00:30 in Berlin is still the day before in UTC, where Fathom counts unless told the zone.
  const double afterMidnight = localDay(0) + 1800;
  const Query views = query("pageviews", QueryKind::series, "today");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    aggregation(c.reply);
    const auto results = connector.fetch(project("SITE 1"), {views}, at({}, afterMidnight));
    EXPECT_EQ(results.at(views.key()).value, 5);
    EXPECT_EQ(results.at(views.key()).series, (std::vector<Point>{{.t = localDay(0), .v = 5}}));
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, span(0, 0) + "&aggregates=pageviews&date_grouping=day&sort_by=timestamp%3Aasc");
  }
}

TEST_F(FathomFetchTest, ImpossibleFiguresFailTheirQuery) {
  const struct {
    std::string metric;
    Json cell;
  } cases[] = {{"bounce_rate", 150}, {"bounce_rate", -0.2}, {"visitors", "-3"}, {"visit_duration", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell.dump());
    Json bad = {{"uniques", 2}, {"bounce_rate", 0.5}, {"avg_duration", 3}};
    bad[c.metric == "visitors"         ? "uniques"
        : c.metric == "visit_duration" ? "avg_duration"
                                       : "bounce_rate"] = c.cell;
    fake().reset();
    aggregation(Json::array({bad}));
    aggregation(Json::array({Json::object()}));
    const Query total = query(c.metric, QueryKind::total);
    const QueryResult result = fetch({total}).at(total.key());
    EXPECT_EQ(result.status, "error");
    EXPECT_EQ(result.error, "Fathom sent a figure that cannot be right.");
  }
}

TEST_F(FathomFetchTest, SeriesAndListsOfOneBatch) {
  aggregation(Json::array(
      {{{"date", localKey(-5)}, {"uniques", 3}, {"pageviews", 4}, {"bounce_rate", 0.5}},
       {{"date", 17}, {"timestamp", localKey(-3) + " 00:00:00"}, {"uniques", 5}, {"pageviews", 6}},
       {{"uniques", 50}},
       {{"date", "someday"}, {"uniques", 50}},
       {{"date", localKey(-1)}, {"uniques", 1}, {"pageviews", 1}},
       {{"date", localKey(-1)}, {"uniques", 2}, {"pageviews", "x"}}}));
  Json pages = Json::array();
  for (int i = 1; i <= 15; ++i) pages.push_back({{"pathname", "/p" + std::to_string(i)}, {"pageviews", i}});
  pages.push_back({{"pathname", ""}, {"pageviews", 100}});
  pages.push_back({{"pathname", "/zero"}, {"pageviews", 0}});
  pages.push_back({{"pathname", "/none"}});
  aggregation(pages);
  aggregation(Json::array({{{"referrer_hostname", ""}, {"uniques", 4}},
                           {{"referrer_hostname", "news.example"}, {"uniques", 5}}}));
  aggregation(Json::array({{{"country_code", "DE"}, {"uniques", 4}},
                           {{"country_code", ""}, {"uniques", 3}},
                           {{"country_code", "XY"}, {"uniques", 2}}}));
  aggregation({{"error", "not a list"}});
  const Query people = query("visitors", QueryKind::series);
  const Query views = query("pageviews", QueryKind::series);
  const Query bounce = query("bounce_rate", QueryKind::series);
  const Query pageList = query("pageviews", QueryKind::list, "7d", "pages");
  const Query sources = query("visitors", QueryKind::list, "today", "sources");
  const Query countries = query("visitors", QueryKind::list, "7d", "countries");
  const Query visitorPages = query("visitors", QueryKind::list, "7d", "pages");
  const auto results = fetch({people, views, bounce, pageList, sources, countries, visitorPages});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].query,
            span(-6, 0) +
                "&aggregates=bounce_rate%2Cpageviews%2Cuniques&date_grouping=day&sort_by=timestamp%3Aasc");
  EXPECT_EQ(sent[1].query,
            span(-6, 0) + "&aggregates=pageviews&field_grouping=pathname&sort_by=pageviews%3Adesc&limit=12");
  EXPECT_EQ(
      sent[2].query,
      span(0, 0) + "&aggregates=uniques&field_grouping=referrer_hostname&sort_by=uniques%3Adesc&limit=12");
  EXPECT_EQ(sent[3].query,
            span(-6, 0) + "&aggregates=uniques&field_grouping=country_code&sort_by=uniques%3Adesc&limit=12");

  const auto values = [&](const Query& q) {
    std::vector<double> v;
    for (const Point& point : *results.at(q.key()).series) v.push_back(point.v);
    return v;
  };
  EXPECT_EQ(values(people), (std::vector<double>{0, 3, 0, 5, 0, 2, 0}));
  EXPECT_EQ(values(views), (std::vector<double>{0, 4, 0, 6, 0, 0, 0}));
  EXPECT_EQ(values(bounce), (std::vector<double>{0, 50, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(results.at(people.key()).value.has_value());
  EXPECT_EQ(results.at(views.key()).value, 10);
  EXPECT_EQ(results.at(bounce.key()).unit, MetricUnit::percent);

  const auto& top = *results.at(pageList.key()).rows;
  ASSERT_EQ(top.size(), 12u);
  EXPECT_EQ(top[0], (Row{.label = "(none)", .value = 100}));
  EXPECT_EQ(top[11], (Row{.label = "/p5", .value = 5}));
  EXPECT_EQ(results.at(sources.key()).rows,
            (std::vector<Row>{{.label = "news.example", .value = 5}, {.label = "Direct", .value = 4}}));
  EXPECT_EQ(results.at(countries.key()).rows, (std::vector<Row>{{.label = "Germany", .value = 4},
                                                                {.label = "Unknown", .value = 3},
                                                                {.label = "XY", .value = 2}}));
  EXPECT_EQ(results.at(visitorPages.key()).status, "empty");
}

TEST_F(FathomFetchTest, CurrentVisitorsCostOneRequest) {
  fake().reply("GET", kFathomHost, kCurrent, FakeReply::json({{"total", "4"}, {"content", Json::array()}}));
  const Query today = query("visitors", QueryKind::realtime, "today");
  const Query week = query("visitors", QueryKind::realtime, "7d");
  const auto results = fetch({today, week});
  for (const Query& q : {today, week}) {
    EXPECT_EQ(results.at(q.key()), (QueryResult{.status = "ok",
                                                .value = 4,
                                                .unit = MetricUnit::count,
                                                .asOf = afternoon(),
                                                .note = "right now"}));
  }
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "site_id=SITE%201");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");

  fake().reset();
  fake().reply("GET", kFathomHost, kCurrent, FakeReply::json(Json::object()));
  EXPECT_EQ(fetch({today}).at(today.key()).value, 0);
}

TEST_F(FathomFetchTest, UnofferedQueriesAndMissingTokens) {
  const std::vector<Query> batch{query("pageviews", QueryKind::realtime),
                                 query("pageviews", QueryKind::list, "7d", "countries"),
                                 query("bounce_rate", QueryKind::list, "7d", "pages"),
                                 query("visitors", QueryKind::limit),
                                 query("conversions", QueryKind::total),
                                 query("visitors", QueryKind::list)};
  const auto results = fetch(batch);
  for (const Query& q : batch) EXPECT_EQ(results.at(q.key()).error, kUnoffered);
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_TRUE(fake().requests().empty());

  FetchContext noToken = at();
  noToken.secrets.clear();
  const MorviError missing = thrownError([&] { connector.fetch(project("SITE 1"), {}, noToken); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Fathom token is missing.");
}

TEST_F(FathomFetchTest, AFailureLateInTheFetchDropsEveryResult) {
  const std::vector<ExpectedError> cases{
      {FakeReply::rateLimited("30"), Kind::rateLimited, "Fathom is rate limiting requests.", 30},
      {FakeReply::json({{"error", "Unauthenticated"}}, 401), Kind::auth,
       "Fathom refused the credentials: Unauthenticated"},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::connectionLost(), Kind::network, "No connection to api.usefathom.com."},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().replyAlways("GET", kFathomHost, kAggregations, FakeReply::json(Json::array()));
    fake().reply("GET", kFathomHost, kCurrent, c.reply);
    expectError(thrownError([&] {
                  fetch({query("visitors", QueryKind::total), query("visitors", QueryKind::realtime)});
                }),
                c);
    EXPECT_EQ(fake().requests().size(), 3u);
  }

  fake().reset();
  aggregation(Json::array());
  fake().reply("GET", kFathomHost, kAggregations, FakeReply::text("oops"));
  EXPECT_EQ(thrownError([&] { fetch({query("visitors", QueryKind::total)}); }).message(),
            "The provider sent a reply that is not JSON.");
}

}  // namespace morvi::fathom_test
