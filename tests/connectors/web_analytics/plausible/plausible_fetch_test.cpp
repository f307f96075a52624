#include <gtest/gtest.h>

#include "connectors/web_analytics/plausible/plausible_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::plausible_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kPlausibleHost = "plausible.io";
constexpr const char* kPlausiblePath = "/api/v2/query";
constexpr const char* kLivePath = "/api/v1/stats/realtime/visitors";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

class PlausibleFetchTest : public AnalyticsConnectorTest {
 protected:
  PlausibleFetchTest() : AnalyticsConnectorTest("src-pl", Provider::plausible, {{"key", "k1"}}, "site-1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("example.com"), queries, at());
  }

  static Json range(int first, int last) { return Json::array({localKey(first), localKey(last)}); }

  static Json body(std::vector<std::string> metrics, int first, int last) {
    return {{"site_id", "example.com"}, {"metrics", metrics}, {"date_range", range(first, last)}};
  }

  static Json results(Json list) { return {{"results", std::move(list)}}; }

  PlausibleConnector connector;
};

TEST_F(PlausibleFetchTest, TotalsOfOneRangeShareOneRequestPair) {
  fake().reply("POST", kPlausibleHost, kPlausiblePath,
               FakeReply::json(results({{{"metrics", {40, 120, nullptr}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results({{{"metrics", {30, "x"}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results(Json::array())));
  fake().reply("POST", kPlausibleHost, kPlausiblePath,
               FakeReply::json(results({{{"dimensions", Json::array()}}})));
  const Query bounce = query("bounce_rate", QueryKind::total);
  const Query views = query("pageviews", QueryKind::total);
  const Query visitors = query("visitors", QueryKind::total);
  const Query today = query("visitors", QueryKind::total, "today");
  const auto answers = fetch({visitors, views, bounce, today});

  EXPECT_EQ(
      answers.at(bounce.key()),
      (QueryResult{
          .status = "ok", .value = 40, .previous = 30, .unit = MetricUnit::percent, .asOf = afternoon()}));
  EXPECT_EQ(answers.at(views.key()).value, 120);
  EXPECT_EQ(answers.at(views.key()).previous, std::nullopt);
  EXPECT_EQ(answers.at(visitors.key()).value, 0);
  EXPECT_EQ(answers.at(visitors.key()).previous, std::nullopt);
  EXPECT_EQ(answers.at(today.key()),
            (QueryResult{.status = "ok", .value = 0, .unit = MetricUnit::count, .asOf = afternoon()}));

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<std::string> three{"bounce_rate", "pageviews", "visitors"};
  EXPECT_EQ(sent[0].json(), body(three, -6, 0));
  EXPECT_EQ(sent[1].json(), body(three, -13, -7));
  EXPECT_EQ(sent[2].json(), body({"visitors"}, 0, 0));
  EXPECT_EQ(sent[3].json(), body({"visitors"}, -1, -1));
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer k1");
}

// Replies shaped as in https://plausible.io/docs/stats-api-v2 ("results": "metrics" in the order
// asked, "dimensions"), with the bounce rate Plausible's rounding can carry past 100.
TEST_F(PlausibleFetchTest, ABounceRateShowsWithinNoneAndAll) {
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results({{{"metrics", {101}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results({{{"metrics", {-2}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath,
               FakeReply::json(results({{{"dimensions", {localKey(-1)}}, {"metrics", {100.4}}},
                                        {{"dimensions", {localKey(0)}}, {"metrics", {37.5}}}})));
  const Query total = query("bounce_rate", QueryKind::total);
  const Query series = query("bounce_rate", QueryKind::series);
  const auto answers = fetch({total, series});

  EXPECT_EQ(answers.at(total.key()).value, 100);
  EXPECT_EQ(answers.at(total.key()).previous, 0);
  const std::vector<Point>& days = *answers.at(series.key()).series;
  EXPECT_EQ(days.at(5).v, 100);
  EXPECT_EQ(days.at(6).v, 37.5);
}

TEST_F(PlausibleFetchTest, SeriesHaveOnePointPerDayOldestFirst) {
  fake().reply("POST", kPlausibleHost, kPlausiblePath,
               FakeReply::json(results({{{"dimensions", {localKey(-1) + "T00:00:00"}}, {"metrics", {5, 10}}},
                                        {{"dimensions", {localKey(-27)}}, {"metrics", {1, "x"}}},
                                        {{"dimensions", {7}}, {"metrics", {100, 100}}},
                                        {{"metrics", {100, 100}}},
                                        {{"dimensions", {localKey(-3)}}, {"metrics", {2}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results(Json::array())));
  const Query views = query("pageviews", QueryKind::series, "28d");
  const Query visitors = query("visitors", QueryKind::series, "28d");
  const Query quiet = query("visits", QueryKind::series, "today");
  const auto answers = fetch({views, visitors, quiet});

  const QueryResult& pageviews = answers.at(views.key());
  ASSERT_EQ(pageviews.series->size(), 28u);
  EXPECT_EQ(pageviews.series->front(), (Point{.t = localDay(-27), .v = 1}));
  EXPECT_EQ(pageviews.series->at(26), (Point{.t = localDay(-1), .v = 5}));
  EXPECT_EQ(pageviews.series->at(24).v, 2);
  EXPECT_EQ(pageviews.value, 8);
  EXPECT_EQ(pageviews.status, "ok");
  const QueryResult& people = answers.at(visitors.key());
  EXPECT_EQ(people.series->at(26).v, 10);
  EXPECT_EQ(people.series->front().v, 0);
  EXPECT_EQ(people.series->at(24).v, 0);
  EXPECT_EQ(people.value, std::nullopt);
  EXPECT_EQ(answers.at(quiet.key()).status, "empty");
  EXPECT_EQ(answers.at(quiet.key()).value, 0);
  EXPECT_EQ(answers.at(quiet.key()).series->size(), 1u);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  Json expected = body({"pageviews", "visitors"}, -27, 0);
  expected["dimensions"] = {"time:day"};
  EXPECT_EQ(sent[0].json(), expected);
}

TEST_F(PlausibleFetchTest, TopListsAskTwelveOrderedByTheMetric) {
  Json many = Json::array();
  many.push_back({{"dimensions", {""}}, {"metrics", {50}}});
  many.push_back({{"dimensions", {"/no-number"}}, {"metrics", {"7"}}});
  many.push_back({{"dimensions", {1}}, {"metrics", {7}}});
  for (int i = 0; i < 20; ++i)
    many.push_back({{"dimensions", {"/p" + std::to_string(i)}}, {"metrics", {40 - i}}});
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results(many)));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results(Json::array())));
  const Query pages = query("pageviews", QueryKind::list, "30d", "pages");
  const Query sources = query("visitors", QueryKind::list, "today", "sources");
  const Query devices = query("visitors", QueryKind::list, "7d", "devices");
  const Query bare = query("visitors", QueryKind::list, "7d");
  const auto answers = fetch({pages, devices, sources, bare});

  const auto& rows = *answers.at(pages.key()).rows;
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], (Row{.label = "Direct / None", .value = 50}));
  EXPECT_EQ(rows[1], (Row{.label = "/p0", .value = 40}));
  EXPECT_EQ(answers.at(sources.key()).status, "empty");
  EXPECT_EQ(answers.at(sources.key()).rows, std::vector<Row>{});
  EXPECT_EQ(answers.at(devices.key()).error, kUnoffered);
  EXPECT_EQ(answers.at(bare.key()).error, kUnoffered);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  Json expected = body({"pageviews"}, -29, 0);
  expected["dimensions"] = {"event:page"};
  expected["order_by"] = Json::array({Json::array({"pageviews", "desc"})});
  expected["pagination"] = {{"limit", 12}};
  EXPECT_EQ(sent[0].json(), expected);
  EXPECT_EQ(sent[1].json()["dimensions"], Json({"visit:source"}));
}

TEST_F(PlausibleFetchTest, RealtimeQueriesShareOneRequestAndReadOnlyANumber) {
  const Query live = query("visitors", QueryKind::realtime, "today");
  const Query views = query("pageviews", QueryKind::realtime, "7d");
  const std::vector<std::pair<FakeReply, double>> cases{
      {FakeReply::json(17), 17}, {FakeReply::json("17"), 0}, {FakeReply::text("busy"), 0}};
  for (const auto& [reply, visitors] : cases) {
    fake().reset();
    fake().reply("GET", kPlausibleHost, kLivePath, reply);
    const auto answers = fetch({live, views});
    EXPECT_EQ(answers.at(live.key()), (QueryResult{.status = "ok",
                                                   .value = visitors,
                                                   .unit = MetricUnit::count,
                                                   .asOf = afternoon(),
                                                   .note = "last 5 minutes"}));
    EXPECT_EQ(answers.at(views.key()).value, visitors);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "site_id=example.com");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer k1");
  }
}

TEST_F(PlausibleFetchTest, UnofferedQueriesFailAloneWhileOthersAreAnswered) {
  fake().replyAlways("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results({{{"metrics", {3}}}})));
  const Query unknown = query("revenue", QueryKind::total);
  const Query limit = query("visitors", QueryKind::limit);
  const Query total = query("visits", QueryKind::total, "90d");
  const auto answers = fetch({unknown, limit, total});
  EXPECT_EQ(answers.at(unknown.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_EQ(answers.at(limit.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_EQ(answers.at(total.key()).value, 3);
  EXPECT_EQ(fake().requests()[0].json(), body({"visits"}, -89, 0));
}

TEST_F(PlausibleFetchTest, ARefusedQueryFailsAloneWhileTheOthersAreAnswered) {
  // Plausible's 400 to a query it will not run: its query validation's own message (plausible/analytics,
  // query parser tests), in the {"error": ...} body of https://plausible.io/docs/stats-api.
  const FakeReply refused = FakeReply::json({{"error", "#/metrics/0: Invalid metric \"time_on_page\""}}, 400);
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results({{{"metrics", {40}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results({{{"metrics", {30}}}})));
  fake().reply("POST", kPlausibleHost, kPlausiblePath, refused);
  fake().reply("POST", kPlausibleHost, kPlausiblePath, refused);
  fake().reply("POST", kPlausibleHost, kPlausiblePath,
               FakeReply::json(results({{{"dimensions", {"Google"}}, {"metrics", {9}}}})));
  fake().reply("GET", kPlausibleHost, kLivePath, FakeReply::json(4));
  const Query total = query("visitors", QueryKind::total);
  const Query series = query("visitors", QueryKind::series);
  const Query pages = query("pageviews", QueryKind::list, "30d", "pages");
  const Query sources = query("visitors", QueryKind::list, "7d", "sources");
  const Query live = query("visitors", QueryKind::realtime, "today");
  const auto answers = fetch({total, series, pages, sources, live});

  const QueryResult failed = QueryResult::failed(
      "Plausible answered 400: #/metrics/0: Invalid metric \"time_on_page\"", MetricUnit::count, afternoon());
  EXPECT_EQ(answers.at(series.key()), failed);
  EXPECT_EQ(answers.at(pages.key()), failed);
  EXPECT_EQ(answers.at(total.key()).value, 40);
  EXPECT_EQ(answers.at(total.key()).previous, 30);
  EXPECT_EQ(*answers.at(sources.key()).rows, (std::vector<Row>{{.label = "Google", .value = 9}}));
  EXPECT_EQ(answers.at(live.key()).value, 4);
  EXPECT_EQ(fake().requests().size(), 6u);
}

TEST_F(PlausibleFetchTest, OtherFailedRequestsFailTheWholeFetch) {
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"error", "Invalid API key"}}, 401), Kind::auth,
       "Plausible refused the credentials: Invalid API key"},
      {FakeReply::rateLimited("12"), Kind::rateLimited, "Plausible is rate limiting requests.", 12},
      {FakeReply::json({{"error", "boom"}}, 500), Kind::provider, "Plausible answered 500: boom"},
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::connectionLost(), Kind::network, "No connection to plausible.io."},
      {FakeReply{.body = R"({"results": [{"metrics": [1e999]}]})"}, Kind::provider,
       "The provider sent a reply that is not JSON."},
  };
  const std::vector<Query> batch{query("visitors", QueryKind::total), query("visitors", QueryKind::realtime)};
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().replyAlways("POST", kPlausibleHost, kPlausiblePath, FakeReply::json(results(Json::array())));
    fake().reply("GET", kPlausibleHost, kLivePath, c.reply);
    if (c.message.starts_with("The provider")) fake().reply("POST", kPlausibleHost, kPlausiblePath, c.reply);
    expectError(thrownError([&] { fetch(batch); }), c);
  }
}

TEST_F(PlausibleFetchTest, ARefusalNamingTheSiteSaysTheSiteIsUnknown) {
  // Plausible's 401 for a key that cannot read the site (https://plausible.io/docs/stats-api).
  const struct {
    FakeReply reply;
    std::string message;
  } cases[] = {
      {FakeReply::json({{"error", "Invalid API key or site ID"}}, 401),
       "Plausible does not know the site example.com for this key."},
      {FakeReply::json({{"error", "Invalid API key"}}, 401),
       "Plausible refused the credentials: Invalid API key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("POST", kPlausibleHost, kPlausiblePath, c.reply);
    const MorviError error = thrownError([&] { fetch({query("visitors", QueryKind::total)}); });
    EXPECT_EQ(error.kind(), Kind::auth);
    EXPECT_EQ(error.message(), c.message);
  }
}

TEST_F(PlausibleFetchTest, AMissingKeyFailsBeforeAnyRequest) {
  FetchContext ctx = at();
  ctx.secrets.clear();
  const MorviError error = thrownError(
      [&] { connector.fetch(project("example.com"), {query("visitors", QueryKind::total)}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Plausible key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::plausible_test
