#include <gtest/gtest.h>

#include "connectors/analytics/umami/umami_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::umami_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "stats.example.org";
constexpr const char* kWebsite = "/api/websites/site%2F1%3Fx";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

// "startAt" and "endAt" of the local days T + first to T + last.
std::string window(int first, int last) {
  const auto millis = [](double instant) { return std::to_string(static_cast<int64_t>(instant) * 1000); };
  return "startAt=" + millis(localDay(first)) +
         "&endAt=" + std::to_string(static_cast<int64_t>(localDay(last + 1)) * 1000 - 1);
}

class UmamiFetchTest : public AnalyticsConnectorTest {
 protected:
  UmamiFetchTest() : AnalyticsConnectorTest("src-umami", Provider::umami, {{"key", "api-key"}}, "p-1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("site/1?x"), queries, at({{"base", std::string("http://") + kHost}}));
  }

  void replyTo(const std::string& path, FakeReply reply) {
    fake().reply("GET", kHost, std::string(kWebsite) + path, std::move(reply));
  }

  UmamiConnector connector;
};

TEST_F(UmamiFetchTest, RequestsAreSharedByRangeAndSentInAFixedOrder) {
  replyTo("/stats", FakeReply::json({{"pageviews", 300}}));
  replyTo("/stats", FakeReply::json({{"visitors", {{"value", 10}, {"prev", 8}}},
                                     {"visits", {{"value", 4}, {"prev", 0}}},
                                     {"bounces", {{"value", 1}, {"prev", 2}}},
                                     {"totaltime", {{"value", 300}, {"prev", 50}}}}));
  replyTo("/pageviews", FakeReply::json({{"pageviews", {{{"x", localKey(-1) + " 00:00:00"}, {"y", 5}}}},
                                         {"sessions", {{{"x", localKey(-1)}, {"y", 2}}}}}));
  replyTo("/metrics", FakeReply::json(Json::array({{{"x", "/a"}, {"y", 3}}})));
  replyTo("/metrics", FakeReply::json(Json::array({{{"x", "de"}, {"y", "4"}}})));
  replyTo("/active", FakeReply::json({{"x", 3}}));

  const Query visitors = query("visitors", QueryKind::total);
  const Query bounce = query("bounce_rate", QueryKind::total);
  const Query duration = query("visit_duration", QueryKind::total);
  const Query views30 = query("pageviews", QueryKind::total, "30d");
  const Query people = query("visitors", QueryKind::series);
  const Query views = query("pageviews", QueryKind::series);
  const Query pages = query("pageviews", QueryKind::list, "7d", "pages");
  const Query countries = query("visitors", QueryKind::list, "today", "countries");
  const Query live = query("visitors", QueryKind::realtime, "today");
  const Query live7 = query("visitors", QueryKind::realtime, "7d");
  const auto results =
      fetch({live, visitors, bounce, duration, views30, people, views, pages, countries, live7});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 6u);
  const std::pair<std::string, std::string> expected[] = {
      {"/stats", window(-29, 0) + "&compare=prev"},
      {"/stats", window(-6, 0) + "&compare=prev"},
      {"/pageviews", window(-6, 0) + "&unit=day&timezone=Europe%2FBerlin"},
      {"/metrics", window(-6, 0) + "&type=path&limit=12"},
      {"/metrics", window(0, 0) + "&type=country&limit=12"},
      {"/active", ""},
  };
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].path, kWebsite + expected[i].first);
    EXPECT_EQ(sent[i].query, expected[i].second);
    EXPECT_EQ(sent[i].header("authorization"), "Bearer api-key");
    EXPECT_EQ(sent[i].header("accept"), "application/json");
  }

  EXPECT_EQ(results.at(visitors.key()),
            (QueryResult{
                .status = "ok", .value = 10, .previous = 8, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(bounce.key()),
            (QueryResult{.status = "ok", .value = 25, .unit = MetricUnit::percent, .asOf = afternoon()}));
  EXPECT_EQ(results.at(duration.key()),
            (QueryResult{.status = "ok", .value = 75, .unit = MetricUnit::duration, .asOf = afternoon()}));
  EXPECT_EQ(results.at(views30.key()).value, 300);
  EXPECT_FALSE(results.at(views30.key()).previous.has_value());
  EXPECT_EQ(results.at(views.key()).value, 5);
  EXPECT_EQ(results.at(views.key()).series->at(5), (Point{.t = localDay(-1), .v = 5}));
  EXPECT_FALSE(results.at(people.key()).value.has_value());
  EXPECT_EQ(results.at(people.key()).series->at(5).v, 2);
  EXPECT_EQ(results.at(pages.key()).rows, (std::vector<Row>{{.label = "/a", .value = 3}}));
  EXPECT_EQ(results.at(countries.key()).rows, (std::vector<Row>{{.label = "Germany", .value = 4}}));
  for (const Query& q : {live, live7}) {
    EXPECT_EQ(results.at(q.key()), (QueryResult{.status = "ok",
                                                .value = 3,
                                                .unit = MetricUnit::count,
                                                .asOf = afternoon(),
                                                .note = "last few minutes"}));
  }
}

TEST_F(UmamiFetchTest, StatsRepliesOfBothShapes) {
  const struct {
    Json reply;
    std::string metric;
    double value;
    std::optional<double> previous;
  } cases[] = {
      {{{"visitors", {{"value", 10}, {"prev", 8}}}}, "visitors", 10, 8},
      {{{"visitors", 10}, {"comparison", {{"visitors", 8}}}}, "visitors", 10, 8},
      {{{"visitors", 10}}, "visitors", 10, std::nullopt},
      {Json::object(), "visitors", 0, std::nullopt},
      {{{"visitors", "12.5"}, {"comparison", {{"visitors", "8 people"}}}}, "visitors", 12.5, std::nullopt},
      {{{"visitors", "1e999"}, {"comparison", {{"visitors", "inf"}}}}, "visitors", 0, std::nullopt},
      {{{"visits", 0}, {"bounces", 3}, {"comparison", {{"visits", 0}, {"bounces", 1}}}},
       "bounce_rate",
       0,
       std::nullopt},
      {{{"visits", 2}, {"bounces", 3}, {"comparison", {{"visits", 3}, {"bounces", 1}}}},
       "bounce_rate",
       100,
       1.0 / 3 * 100},
      {{{"visits", 3}, {"comparison", {{"visits", 3}}}}, "bounce_rate", 0, std::nullopt},
      {{{"visits", 1e-300}, {"totaltime", 1e300}, {"comparison", {{"visits", 2}, {"totaltime", 10}}}},
       "visit_duration",
       0,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    fake().reset();
    replyTo("/stats", FakeReply::json(c.reply));
    const Query total = query(c.metric, QueryKind::total);
    const QueryResult result = fetch({total}).at(total.key());
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.previous, c.previous);
  }
}

TEST_F(UmamiFetchTest, SeriesAndListsReadWhatTheyCan) {
  replyTo("/pageviews", FakeReply::json({{"pageviews",
                                          {{{"x", localKey(-2)}, {"y", 4}},
                                           {{"x", localKey(-2)}, {"y", 6}},
                                           {{"x", "last week"}, {"y", 50}},
                                           {{"x", 17}, {"y", 50}},
                                           {{"x", localKey(-1)}}}}}));
  Json many = Json::array();
  for (int i = 1; i <= 20; ++i) many.push_back({{"x", "/p" + std::to_string(i)}, {"y", i % 3}});
  many.push_back({{"x", ""}, {"y", 9}});
  many.push_back({{"x", "/no-number"}, {"y", "many"}});
  replyTo("/metrics", FakeReply::json(many));
  replyTo("/metrics",
          FakeReply::json(Json::array({{{"x", ""}, {"y", 2}}, {{"x", "Atlantis"}, {"y", 1}}, {{"y", 1}}})));
  replyTo("/metrics", FakeReply::json({{"x", "/a"}, {"y", 3}}));
  const Query views = query("pageviews", QueryKind::series);
  const Query pages = query("pageviews", QueryKind::list, "7d", "pages");
  const Query sources = query("pageviews", QueryKind::list, "7d", "sources");
  const Query odd = query("visitors", QueryKind::list, "7d", "countries");
  const auto results = fetch({views, pages, sources, odd});

  EXPECT_EQ(results.at(views.key()).value, 6);
  EXPECT_EQ(results.at(views.key()).series->at(4).v, 6);
  const auto& top = *results.at(pages.key()).rows;
  ASSERT_EQ(top.size(), 12u);
  EXPECT_EQ(top[0], (Row{.label = "(none)", .value = 9}));
  EXPECT_EQ(top[1], (Row{.label = "/p2", .value = 2}));
  EXPECT_EQ(top[7].label, "/p20");
  EXPECT_EQ(top[8], (Row{.label = "/p1", .value = 1}));
  EXPECT_EQ(results.at(sources.key()).rows, (std::vector<Row>{{.label = "Direct", .value = 2},
                                                              {.label = "Atlantis", .value = 1},
                                                              {.label = "Direct", .value = 1}}));
  EXPECT_EQ(results.at(odd.key()).status, "empty");

  fake().reset();
  replyTo("/pageviews", FakeReply::json({{"pageviews", "none"}}));
  EXPECT_EQ(fetch({views}).at(views.key()).status, "empty");
}

TEST_F(UmamiFetchTest, UnofferedQueriesSendNothing) {
  const std::vector<Query> batch{query("visits", QueryKind::series), query("visitors", QueryKind::limit),
                                 query("visitors", QueryKind::list, "7d", "pages"),
                                 query("pageviews", QueryKind::list)};
  const auto results = fetch(batch);
  for (const Query& q : batch) {
    EXPECT_EQ(results.at(q.key()).error, kUnoffered);
    EXPECT_EQ(results.at(q.key()).asOf, afternoon());
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(UmamiFetchTest, TheFirstFailureEndsTheFetch) {
  const std::vector<ExpectedError> cases{
      {FakeReply::text("", 500), Kind::provider, "Umami answered 500."},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::rateLimited("30"), Kind::rateLimited, "Umami is rate limiting requests.", 30},
      {FakeReply::connectionLost(), Kind::network, "No connection to stats.example.org."},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    replyTo("/stats", FakeReply::json(Json::object()));
    replyTo("/active", c.reply);
    expectError(thrownError([&] {
                  fetch({query("visitors", QueryKind::total), query("visitors", QueryKind::realtime)});
                }),
                c);
  }

  fake().reset();
  replyTo("/metrics", FakeReply::text("not json"));
  EXPECT_EQ(thrownError([&] { fetch({query("pageviews", QueryKind::list, "7d", "pages")}); }).message(),
            "The provider sent a reply that is not JSON.");
}

TEST_F(UmamiFetchTest, ARefusedRequestFailsOnlyItsOwnQueries) {
  // Umami's refusal (https://github.com/umami-software/umami, src/lib/response.ts, badRequest).
  const FakeReply refused = FakeReply::json(
      {{"error", {{"message", "Bad request"}, {"code", "bad-request"}, {"status", 400}}}}, 400);
  const Query visitors = query("visitors", QueryKind::total);
  const Query bounce = query("bounce_rate", QueryKind::total);
  const Query views = query("pageviews", QueryKind::series);
  const Query countries = query("visitors", QueryKind::list, "7d", "countries");
  const Query live = query("visitors", QueryKind::realtime);
  const std::map<std::string, std::vector<Query>> owners{{"/stats", {visitors, bounce}},
                                                         {"/pageviews", {views}},
                                                         {"/metrics", {countries}},
                                                         {"/active", {live}}};
  const std::map<std::string, Json> answered{
      {"/stats", {{"visitors", 10}, {"visits", 4}, {"bounces", 1}}},
      {"/pageviews", {{"pageviews", {{{"x", localKey(-1)}, {"y", 5}}}}}},
      {"/metrics", Json::array({{{"x", "de"}, {"y", 4}}})},
      {"/active", {{"visitors", 3}}},
  };
  for (const auto& [failing, failed] : owners) {
    SCOPED_TRACE(failing);
    fake().reset();
    for (const auto& [path, reply] : answered)
      replyTo(path, path == failing ? refused : FakeReply::json(reply));
    const auto results = fetch({visitors, bounce, views, countries, live});

    for (const auto& [path, queries] : owners) {
      for (const Query& q : queries) {
        const QueryResult& result = results.at(q.key());
        EXPECT_EQ(result.status, path == failing ? "error" : "ok") << q.key();
        EXPECT_EQ(result.error, path == failing
                                    ? std::optional<std::string>("Umami answered 400: Bad request")
                                    : std::nullopt);
      }
    }
    EXPECT_EQ(results.at(bounce.key()).unit, MetricUnit::percent);
    EXPECT_EQ(fake().requests().size(), 4u);
  }
}

TEST_F(UmamiFetchTest, EachFetchTakesItsWindowFromItsOwnTime) {
  const Query total = query("visitors", QueryKind::total, "today");
  for (const int day : {0, 1}) {
    fake().reset();
    replyTo("/stats", FakeReply::json({{"visitors", day + 1}}));
    const double now = afternoon() + day * 86400.0;
    const auto results =
        connector.fetch(project("site/1?x"), {total}, at({{"base", std::string("http://") + kHost}}, now));
    EXPECT_EQ(results.at(total.key()),
              (QueryResult{.status = "ok", .value = day + 1.0, .unit = MetricUnit::count, .asOf = now}));
    ASSERT_EQ(fake().requests().size(), 1u);
    EXPECT_EQ(fake().requests()[0].query, window(day, day) + "&compare=prev");
  }
}

TEST_F(UmamiFetchTest, HugeFiguresNeverBecomeInfinite) {
  replyTo("/pageviews",
          FakeReply::json(
              {{"pageviews", {{{"x", localKey(-1)}, {"y", 1e308}}, {{"x", localKey(0)}, {"y", 1e308}}}}}));
  const Query views = query("pageviews", QueryKind::series);
  const QueryResult result = fetch({views}).at(views.key());
  EXPECT_EQ(result.status, "error");
  EXPECT_EQ(result.error, "Umami sent a figure that cannot be right.");
}

TEST_F(UmamiFetchTest, PageListsFallBackToTheOlderTypeOnceAndRememberIt) {
  // The page breakdown was "url" before Umami 3 (https://umami.is/docs/cloud/api-changelog,
  // 2025-10-07: "The type parameter url has been changed to path"); servers refuse a type they do
  // not know with 400. The list reply is the sample of https://umami.is/docs/api/website-stats.
  const Json published = Json::array({{{"x", "/"}, {"y", 46}}, {{"x", "/docs"}, {"y", 17}}});
  const FakeReply refused = FakeReply::text("Bad Request", 400);
  const Query pages = query("pageviews", QueryKind::list, "7d", "pages");
  const Query sources = query("pageviews", QueryKind::list, "7d", "sources");
  const struct {
    std::string name;
    std::vector<FakeReply> replies;
    std::vector<std::string> types;
  } steps[] = {
      {"a server before Umami 3", {refused, FakeReply::json(published)}, {"path", "url"}},
      {"the same server again", {FakeReply::json(published)}, {"url"}},
      {"the server after its upgrade", {refused, FakeReply::json(published)}, {"url", "path"}},
      {"the upgraded server again", {FakeReply::json(published)}, {"path"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    fake().reset();
    for (const FakeReply& reply : step.replies) replyTo("/metrics", reply);
    const auto results = fetch({pages});
    EXPECT_EQ(results.at(pages.key()).rows,
              (std::vector<Row>{{.label = "/", .value = 46}, {.label = "/docs", .value = 17}}));
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), step.types.size());
    for (size_t i = 0; i < sent.size(); ++i)
      EXPECT_EQ(sent[i].query, window(-6, 0) + "&type=" + step.types[i] + "&limit=12");
  }

  // Any other breakdown refused is asked once.
  fake().reset();
  replyTo("/metrics", refused);
  EXPECT_EQ(fetch({sources}).at(sources.key()).error, "Umami answered 400.");
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(UmamiFetchTest, AServerRefusingBothPageTypesFailsOnlyThePageListAndIsAskedOnceAFetch) {
  // Umami's refusal (https://github.com/umami-software/umami, src/lib/response.ts, badRequest); the
  // list reply is the sample of https://umami.is/docs/api/website-stats.
  const FakeReply refused = FakeReply::json(
      {{"error", {{"message", "Bad request"}, {"code", "bad-request"}, {"status", 400}}}}, 400);
  const Json published = Json::array({{{"x", "/"}, {"y", 46}}, {{"x", "/docs"}, {"y", 17}}});
  const Query visitors = query("visitors", QueryKind::total);
  const Query views = query("pageviews", QueryKind::series);
  const Query pages = query("pageviews", QueryKind::list, "7d", "pages");
  const struct {
    std::string name;
    std::vector<FakeReply> replies;
    std::vector<std::string> types;
    bool listed;
  } steps[] = {
      {"both refused", {refused, refused}, {"path", "url"}, false},
      {"refused again, asked once", {refused}, {"path"}, false},
      {"the other name, asked once", {FakeReply::json(published)}, {"url"}, true},
      {"the name it took", {FakeReply::json(published)}, {"url"}, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    fake().reset();
    replyTo("/stats", FakeReply::json({{"visitors", 10}}));
    replyTo("/pageviews", FakeReply::json({{"pageviews", {{{"x", localKey(-1)}, {"y", 5}}}}}));
    for (const FakeReply& reply : step.replies) replyTo("/metrics", reply);
    const auto results = fetch({visitors, views, pages});

    EXPECT_EQ(results.at(visitors.key()).value, 10);
    EXPECT_EQ(results.at(views.key()).value, 5);
    if (step.listed) {
      EXPECT_EQ(results.at(pages.key()).status, "ok");
    } else {
      EXPECT_EQ(results.at(pages.key()),
                QueryResult::failed("Umami answered 400: Bad request", MetricUnit::count, afternoon()));
    }
    std::vector<std::string> types;
    for (const RecordedRequest& sent : fake().requests()) {
      if (sent.path == std::string(kWebsite) + "/metrics") types.push_back(sent.query);
    }
    std::vector<std::string> expected;
    for (const std::string& type : step.types)
      expected.push_back(window(-6, 0) + "&type=" + type + "&limit=12");
    EXPECT_EQ(types, expected);
  }
}

TEST_F(UmamiFetchTest, ALoginModeSourceRunsTheWholeFetchAgainAfterRenewing) {
  FetchContext ctx = at({{"base", std::string("https://") + kHost}});
  ctx.secrets = {{"username", "ada"}, {"password", "pw"}, {"token", "old"}};
  std::vector<StringMap> saved;
  ctx.saveSecrets = [&saved](const StringMap& secrets) { saved.push_back(secrets); };
  replyTo("/stats", FakeReply::json({{"visitors", 1}}));
  replyTo("/active", FakeReply::json(Json::object(), 401));
  fake().reply("POST", kHost, "/api/auth/login", FakeReply::json({{"token", "new"}}));
  replyTo("/stats", FakeReply::json({{"visitors", 2}}));
  replyTo("/active", FakeReply::json({{"visitors", "7"}}));
  const Query total = query("visitors", QueryKind::total);
  const Query live = query("visitors", QueryKind::realtime);
  const auto results = connector.fetch(project("site/1?x"), {total, live}, ctx);

  EXPECT_EQ(results.at(total.key()).value, 2);
  EXPECT_EQ(results.at(live.key()).value, 7);
  EXPECT_EQ(saved.size(), 1u);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3].header("authorization"), "Bearer new");
  EXPECT_EQ(sent[4].path, std::string(kWebsite) + "/active");
}

}  // namespace morvi::umami_test
