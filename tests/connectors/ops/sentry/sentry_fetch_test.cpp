#include <gtest/gtest.h>

#include "connectors/ops/ops_connector_test.h"
#include "connectors/ops/sentry/sentry_connector.h"

namespace morvi::sentry_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kSentryHost = "sentry.io";
constexpr const char* kStats = "/api/0/organizations/acme/stats_v2/";
constexpr const char* kIssues = "/api/0/organizations/acme/issues/";
constexpr const char* kSessions = "/api/0/organizations/acme/sessions/";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

// A statistics reply over the days T + from .. T + to, one group per category.
Json statistics(int from, int to, const std::map<std::string, Json>& values) {
  Json intervals = Json::array();
  for (int d = from; d <= to; ++d) intervals.push_back(utcCalendar().key(d) + "T00:00:00Z");
  Json groups = Json::array();
  for (const auto& [category, series] : values) {
    groups.push_back({{"by", {{"category", category}}}, {"series", {{"sum(quantity)", series}}}});
  }
  return {{"intervals", intervals}, {"groups", groups}};
}

Json issues(int count) {
  Json list = Json::array();
  for (int i = 1; i <= count; ++i) {
    list.push_back({{"title", "Issue " + std::to_string(i)},
                    {"count", std::to_string(1000 - i)},
                    {"shortId", "WEB-" + std::to_string(i)}});
  }
  return list;
}

FakeReply withHits(Json body, const std::string& hits) {
  FakeReply reply = FakeReply::json(body);
  reply.headers["X-Hits"] = hits;
  return reply;
}

Json sessionReply(std::optional<double> total, Json series = nullptr, Json intervals = nullptr) {
  Json group{{"by", Json::object()},
             {"totals", {{"crash_free_rate(session)", total ? Json(*total) : Json()}}}};
  if (!series.is_null()) group["series"] = {{"crash_free_rate(session)", series}};
  Json reply{{"groups", Json::array({group})}};
  if (!intervals.is_null()) reply["intervals"] = intervals;
  return reply;
}

class SentryFetchTest : public OpsConnectorTest {
 protected:
  SentryFetchTest() : OpsConnectorTest("src-sentry", Provider::sentry, {{"token", "sntryu_abc"}}, "p") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, FetchContext ctx) {
    return connector.fetch(project("42"), queries, ctx);
  }
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return fetch(queries, at({{"org", "acme"}, {"base", ""}}));
  }

  static std::string statsQuery(double start, const std::string& categories) {
    return "field=" + HTTP::encode("sum(quantity)") +
           "&groupBy=category&outcome=accepted&interval=1d&project=42&start=" + stamp(start) +
           "&end=" + stamp(utcCalendar().at(0, 12)) + categories;
  }
  static std::string sessionsQuery(double start, double end, bool series) {
    return "field=" + HTTP::encode("crash_free_rate(session)") + "&project=42&start=" + stamp(start) +
           "&end=" + stamp(end) + "&interval=1d&includeSeries=" + (series ? "1" : "0");
  }

  SentryConnector connector;
};

TEST_F(SentryFetchTest, OneStatisticsRequestServesEveryRangeAndCategory) {
  Json errors = Json::array();
  for (int d = -29; d <= 0; ++d) errors.push_back(d >= -6 ? 10 : 1);
  errors[29] = nullptr;    // today: null counts 0
  errors.push_back(5000);  // beyond the intervals: ignored
  fake().reply("GET", kSentryHost, kStats, FakeReply::json(statistics(-29, 0, {{"error", errors}})));
  const Query errorSeries = query("errors", QueryKind::series, "30d");
  const Query transactionsToday = query("transactions", QueryKind::total, "today");
  const Query errorsWeek = query("errors", QueryKind::total, "7d", "issues-ignored");
  const Query transactionSeries = query("transactions", QueryKind::series, "7d");
  const auto results = fetch({errorSeries, transactionsToday, errorsWeek, transactionSeries});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, statsQuery(utcCalendar().day(-29), "&category=error&category=transaction"));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sntryu_abc");
  const QueryResult& series = results.at(errorSeries.key());
  ASSERT_EQ(series.series->size(), 30u);
  EXPECT_EQ(series.series->front(), (Point{.t = utcCalendar().day(-29), .v = 1}));
  EXPECT_EQ(series.value, 23 + 60);
  EXPECT_EQ(results.at(errorsWeek.key()), (QueryResult{.status = "ok",
                                                       .value = 60,
                                                       .previous = 7,
                                                       .unit = MetricUnit::count,
                                                       .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(transactionsToday.key()), (QueryResult{.status = "ok",
                                                              .value = 0,
                                                              .previous = 0,
                                                              .unit = MetricUnit::count,
                                                              .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(transactionSeries.key()).status, "empty");
}

TEST_F(SentryFetchTest, StatisticsNeverReachBeforeTheEarliestDay) {
  fake().reply("GET", kSentryHost, kStats,
               FakeReply::json(statistics(-13, 0, {{"error", Json::array({1, 2})}})));
  fetch({query("errors", QueryKind::total, "7d")});
  EXPECT_EQ(fake().requests()[0].query, statsQuery(utcCalendar().day(-13), "&category=error"));

  fake().reset();
  Json quarterValues = Json::array();
  for (int d = -89; d < -45; ++d) quarterValues.push_back(nullptr);
  quarterValues.push_back(4);  // day T - 45
  fake().reply("GET", kSentryHost, kStats, FakeReply::json(statistics(-89, 0, {{"error", quarterValues}})));
  const Query quarter = query("errors", QueryKind::total, "90d");
  const Query month = query("errors", QueryKind::total, "30d");
  const auto results = fetch({quarter, month});
  EXPECT_EQ(fake().requests()[0].query, statsQuery(utcCalendar().day(-89), "&category=error"));
  EXPECT_EQ(results.at(quarter.key()).value, 4);
  EXPECT_EQ(results.at(quarter.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(month.key()).previous, 4);
}

TEST_F(SentryFetchTest, IssuesAreReadOncePerRange) {
  Json week = issues(14);
  week[0].erase("title");
  week[1]["count"] = 57;
  week[2].erase("shortId");
  fake().reply("GET", kSentryHost, kIssues, FakeReply::json(week));
  fake().reply("GET", kSentryHost, kIssues, withHits(issues(100), "250"));
  const Query top = query("errors", QueryKind::list, "7d", "issues");
  const Query open = query("unresolved_issues", QueryKind::total, "7d");
  const Query openMonth = query("unresolved_issues", QueryKind::total, "30d");
  const auto results = fetch({top, open, openMonth});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "project=42&query=is%3Aunresolved&sort=freq&limit=100&start=" +
                               stamp(utcCalendar().day(-6)) + "&end=" + stamp(utcCalendar().at(0, 12)));
  EXPECT_EQ(sent[1].query, "project=42&query=is%3Aunresolved&sort=freq&limit=100&start=" +
                               stamp(utcCalendar().day(-29)) + "&end=" + stamp(utcCalendar().at(0, 12)));
  const auto& rows = *results.at(top.key()).rows;
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], (Row{.label = "Issue", .value = 999, .extra = "WEB-1"}));
  EXPECT_EQ(rows[1], (Row{.label = "Issue 2", .value = 57, .extra = "WEB-2"}));
  EXPECT_EQ(rows[2], (Row{.label = "Issue 3", .value = 997}));
  EXPECT_EQ(rows[11].label, "Issue 12");
  EXPECT_EQ(
      results.at(open.key()),
      (QueryResult{.status = "ok", .value = 14, .unit = MetricUnit::count, .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(openMonth.key()).value, 250);
  EXPECT_EQ(results.at(openMonth.key()).note, std::nullopt);
}

TEST_F(SentryFetchTest, UnresolvedCountWithoutHits) {
  struct Case {
    FakeReply reply;
    double value;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {FakeReply::json(issues(100)), 100, "100 or more"},
      {withHits(issues(100), "many"), 100, "100 or more"},
      {withHits(issues(37), "1e999"), 37, std::nullopt},
      {FakeReply::json(issues(37)), 37, std::nullopt},
      {FakeReply::json(Json::array()), 0, std::nullopt},
      {FakeReply::json({{"detail", "odd"}}), 0, std::nullopt},
  };
  const Query open = query("unresolved_issues", QueryKind::total, "yesterday");
  const Query top = query("errors", QueryKind::list, "yesterday", "issues");
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kSentryHost, kIssues, c.reply);
    const auto results = fetch({open, top});
    EXPECT_EQ(results.at(open.key()).value, c.value);
    EXPECT_EQ(results.at(open.key()).note, c.note);
    EXPECT_TRUE(fake().requests()[0].query.ends_with("&start=" + stamp(utcCalendar().day(-1)) +
                                                     "&end=" + stamp(utcCalendar().day(0))));
  }
  fake().reply("GET", kSentryHost, kIssues, FakeReply::json(Json::array()));
  EXPECT_EQ(fetch({top}).at(top.key()), (QueryResult{.status = "empty",
                                                     .rows = std::vector<Row>{},
                                                     .unit = MetricUnit::count,
                                                     .asOf = utcCalendar().at(0, 12)}));
}

TEST_F(SentryFetchTest, CrashFreeTotalsAndSeriesShareTheirRange) {
  const Json intervals =
      Json::array({utcCalendar().key(-6) + "T00:00:00Z", utcCalendar().key(-5) + "T00:00:00Z",
                   utcCalendar().key(-4) + "T00:00:00Z", utcCalendar().key(-3) + "T00:00:00Z",
                   utcCalendar().key(-2) + "T00:00:00Z", utcCalendar().key(-1) + "T00:00:00Z",
                   utcCalendar().key(0) + "T00:00:00Z"});
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json(sessionReply(0.9975)));
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json(sessionReply(0.99)));
  fake().reply("GET", kSentryHost, kSessions,
               FakeReply::json(sessionReply(
                   0.9975, {nullptr, nullptr, 0.98, nullptr, 0.995, nullptr, nullptr, 0.5}, intervals)));
  const Query total = query("crash_free_sessions", QueryKind::total, "7d");
  const Query again = query("crash_free_sessions", QueryKind::total, "7d", "other");
  const Query series = query("crash_free_sessions", QueryKind::series, "7d");
  const auto results = fetch({total, series, again});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, sessionsQuery(utcCalendar().day(-6), utcCalendar().at(0, 12), false));
  EXPECT_EQ(sent[1].query, sessionsQuery(utcCalendar().day(-13), utcCalendar().day(-6), false));
  EXPECT_EQ(sent[2].query, sessionsQuery(utcCalendar().day(-6), utcCalendar().at(0, 12), true));
  const QueryResult expectedTotal{.status = "ok",
                                  .value = 99.75,
                                  .previous = 99,
                                  .unit = MetricUnit::percent,
                                  .asOf = utcCalendar().at(0, 12)};
  EXPECT_EQ(results.at(total.key()), expectedTotal);
  EXPECT_EQ(results.at(again.key()), expectedTotal);
  std::vector<Point> points;
  for (int d = -6; d <= 0; ++d) points.push_back({.t = utcCalendar().day(d), .v = d < -2 ? 98 : 99.5});
  EXPECT_EQ(results.at(series.key()), (QueryResult{.status = "ok",
                                                   .value = 99.75,
                                                   .series = points,
                                                   .unit = MetricUnit::percent,
                                                   .asOf = utcCalendar().at(0, 12)}));
}

TEST_F(SentryFetchTest, CrashFreeWithoutSessions) {
  const QueryResult none{.status = "empty",
                         .unit = MetricUnit::percent,
                         .asOf = utcCalendar().at(0, 12),
                         .note = "This project reports no sessions."};
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json({{"groups", Json::array()}}));
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json(sessionReply(0.8)));
  fake().reply("GET", kSentryHost, kSessions,
               FakeReply::json(sessionReply(std::nullopt, {0.5}, {utcCalendar().key(-1)})));
  const Query yesterday = query("crash_free_sessions", QueryKind::total, "yesterday");
  const Query yesterdaySeries = query("crash_free_sessions", QueryKind::series, "yesterday");
  auto results = fetch({yesterday, yesterdaySeries});
  EXPECT_EQ(results.at(yesterday.key()), none);
  EXPECT_EQ(results.at(yesterdaySeries.key()),
            (QueryResult{.status = "ok",
                         .series = std::vector<Point>{{utcCalendar().day(-1), 50}},
                         .unit = MetricUnit::percent,
                         .asOf = utcCalendar().at(0, 12)}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, sessionsQuery(utcCalendar().day(-1), utcCalendar().day(0), false));
  EXPECT_EQ(sent[1].query, sessionsQuery(utcCalendar().day(-2), utcCalendar().day(-1), false));

  fake().reset();
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json(sessionReply(0.9)));
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json({{"groups", "none"}}));
  const Query quarter = query("crash_free_sessions", QueryKind::total, "90d");
  const Query quarterSeries = query("crash_free_sessions", QueryKind::series, "90d");
  results = fetch({quarter, quarterSeries});
  EXPECT_EQ(results.at(quarter.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(quarter.key()).value, 90);
  EXPECT_EQ(results.at(quarterSeries.key()), none);
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(SentryFetchTest, UnofferedShapesSendNothing) {
  const std::vector<Query> queries{query("errors", QueryKind::realtime, "today"),
                                   query("transactions", QueryKind::list, "7d", "issues"),
                                   query("errors", QueryKind::list),
                                   query("errors", QueryKind::list, "7d", "projects"),
                                   query("unresolved_issues", QueryKind::series),
                                   query("crash_free_sessions", QueryKind::list),
                                   query("latency", QueryKind::total)};
  const auto results = fetch(queries);
  ASSERT_EQ(results.size(), queries.size());
  for (const Query& q : queries)
    EXPECT_EQ(results.at(q.key()),
              QueryResult::failed(kUnoffered, MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SentryFetchTest, ARefusedRequestFailsOnlyTheQueriesItServes) {
  // Sentry's 400 {"detail": ...} bodies, with the messages of its organization sessions and
  // issues endpoints (getsentry/sentry, the endpoints' tests).
  const std::string sessionsReason = "Request is missing a \"field\"";
  const std::string issuesReason = "Invalid stats_period. Valid choices are '', '24h', and '14d'";
  fake().reply("GET", kSentryHost, kStats,
               FakeReply::json(statistics(-13, 0, {{"error", Json::array({1, 2})}})));
  fake().reply("GET", kSentryHost, kSessions, FakeReply::json({{"detail", sessionsReason}}, 400));
  fake().reply("GET", kSentryHost, kSessions,
               FakeReply::json(sessionReply(0.99, Json::array({0.99}), Json::array({utcCalendar().key(0)}))));
  fake().reply("GET", kSentryHost, kIssues, withHits(issues(2), "2"));
  fake().reply("GET", kSentryHost, kIssues, FakeReply::json({{"detail", issuesReason}}, 400));
  const Query errors = query("errors", QueryKind::total);
  const Query crashFree = query("crash_free_sessions", QueryKind::total);
  const Query crashFreeDays = query("crash_free_sessions", QueryKind::series);
  const Query unresolved = query("unresolved_issues", QueryKind::total);
  const Query topIssues = query("errors", QueryKind::list, "30d", "issues");
  const auto results = fetch({errors, crashFree, crashFreeDays, unresolved, topIssues});

  const double now = utcCalendar().at(0, 12);
  EXPECT_EQ(results.at(crashFree.key()),
            QueryResult::failed("Sentry answered 400: " + sessionsReason, MetricUnit::count, now));
  EXPECT_EQ(results.at(topIssues.key()),
            QueryResult::failed("Sentry answered 400: " + issuesReason, MetricUnit::count, now));
  EXPECT_EQ(results.at(errors.key()).status, "ok");
  EXPECT_EQ(results.at(crashFreeDays.key()).value, 99);
  EXPECT_EQ(results.at(unresolved.key()).value, 2);
  EXPECT_EQ(fake().requests().size(), 5u);
}

TEST_F(SentryFetchTest, OtherFailedRequestsOrMissingCredentialsEndTheFetch) {
  fake().reply("GET", kSentryHost, kStats, FakeReply::json(statistics(-13, 0, {})));
  fake().reply("GET", kSentryHost, kIssues, FakeReply::json({{"detail", "Invalid token"}}, 401));
  expectError(thrownError([&] {
                fetch({query("errors", QueryKind::total), query("unresolved_issues", QueryKind::total)});
              }),
              {{}, Kind::auth, "Sentry refused the credentials: Invalid token"});

  struct Case {
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::json({{"detail", "boom"}}, 500), Kind::provider, "Sentry answered 500: boom"},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kSentryHost, kSessions, c.reply);
    expectError(thrownError([&] { fetch({query("crash_free_sessions", QueryKind::series)}); }),
                {{}, c.kind, c.message});
  }

  fake().reset();
  FetchContext noOrg = at({{"org", ""}});
  FetchContext noToken = at({{"org", "acme"}});
  noToken.secrets.clear();
  for (const FetchContext& ctx : {noOrg, noToken}) {
    expectError(thrownError([&] { fetch({}, ctx); }), {{}, Kind::auth, "The Sentry token is missing."});
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SentryFetchTest, AnAddressThatIsNotHttpsFallsBackToTheCloud) {
  fake().reply("GET", kSentryHost, kIssues, FakeReply::json(Json::array()));
  fetch({query("unresolved_issues", QueryKind::total)},
        at({{"org", "acme"}, {"base", "http://sentry.acme.io"}}));
  fake().reply("GET", "sentry.acme.io", "/x/api/0/organizations/acme/issues/",
               FakeReply::json(Json::array()));
  fetch({query("unresolved_issues", QueryKind::total)},
        at({{"org", "acme"}, {"base", "https://sentry.acme.io/x/"}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].host, kSentryHost);
  EXPECT_EQ(sent[1].host, "sentry.acme.io");
}

}  // namespace morvi::sentry_test
