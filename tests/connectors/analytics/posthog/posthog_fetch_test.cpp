#include <gtest/gtest.h>

#include "connectors/analytics/posthog/hogql_fake.h"
#include "connectors/analytics/posthog/posthog_api.h"
#include "connectors/analytics/posthog/posthog_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::posthog_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "eu.posthog.com";
constexpr const char* kPath = "/api/projects/777/query/";
constexpr const char* kCounters =
    "count(DISTINCT person_id), countIf(event = '$pageview'), count(DISTINCT properties.$session_id), "
    "count()";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

std::string stamp(int offset) {
  return "toDateTime('" + localKey(offset) + " 00:00:00', 'Europe/Berlin')";
}

class PostHogFetchTest : public AnalyticsConnectorTest {
 protected:
  PostHogFetchTest()
      : AnalyticsConnectorTest("src-posthog", Provider::posthog, {{"key", "phx_abc"}}, "p-1") {}

  void SetUp() override {
    AnalyticsConnectorTest::SetUp();
    endpoint.serve();
  }

  // Forgets every request and reply, and serves the project's query endpoint again.
  void restart() {
    fake().reset();
    endpoint.serve();
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("777"), queries, at({{"base", "https://eu.posthog.com/"}}));
  }

  void rows(const Json& results) { endpoint.queue(FakeReply::json({{"results", results}})); }

  // The statements the fetch sent, in order.
  static std::vector<std::string> statements() {
    std::vector<std::string> sent;
    for (const RecordedRequest& request : fake().requests()) sent.push_back(request.json()["query"]["query"]);
    return sent;
  }

  // The queries and a top list of each dimension PostHog offers, in that order.
  std::vector<Query> withLists(std::vector<Query> queries) const {
    queries.insert(queries.end(), lists.begin(), lists.end());
    return queries;
  }

  PostHogConnector connector;
  HogQLEndpoint endpoint{kHost, kPath};
  const std::vector<Query> lists{query("pageviews", QueryKind::list, "7d", "pages"),
                                 query("visitors", QueryKind::list, "7d", "sources"),
                                 query("visitors", QueryKind::list, "7d", "countries"),
                                 query("events", QueryKind::list, "7d", "events")};
};

TEST_F(PostHogFetchTest, OneStatementServesManyQueries) {
  rows(Json::array({{"prev", 90, 200, 40, 900}, {"cur", 100, "250", 50, 1000}}));
  rows(Json::array({{"cur", 1, 2, 3, 4}}));
  rows(Json::array(
      {{localKey(-6), 5, 6, 7, 8}, {localKey(-1), 1, 2, 3, 4}, {"weekday", 9, 9, 9, 9}, {localKey(-2), 1}}));
  rows(Json::array(
      {{"$direct", 4}, {nullptr, 3}, {"", 3}, {"news.example", 0}, {"a.example", "x"}, {"b.example", 4}}));
  rows(Json::array({{"DE", 6}}));
  rows(Json::array({{"$pageview", 60}}));
  rows(Json::array({{7}}));
  const Query visitors = query("visitors", QueryKind::total);
  const Query pageviews = query("pageviews", QueryKind::total);
  const Query visits = query("visits", QueryKind::total);
  const Query events = query("events", QueryKind::total);
  const Query today = query("events", QueryKind::total, "today");
  const Query people = query("visitors", QueryKind::series);
  const Query sessions = query("visits", QueryKind::series);
  const Query sources = query("visitors", QueryKind::list, "7d", "sources");
  const Query countries = query("visitors", QueryKind::list, "30d", "countries");
  const Query topEvents = query("events", QueryKind::list, "7d", "events");
  const Query live = query("visitors", QueryKind::realtime, "today");
  const Query live7 = query("visitors", QueryKind::realtime, "7d");
  const auto results = fetch({live, visitors, pageviews, visits, events, today, people, sessions, sources,
                              countries, topEvents, live7});

  const std::vector<std::string> expected{
      "SELECT if(timestamp >= " + stamp(-6) + ", 'cur', 'prev') AS w, " + kCounters +
          " FROM events WHERE timestamp >= " + stamp(-13) + " AND timestamp < " + stamp(1) + " GROUP BY w",
      "SELECT if(timestamp >= " + stamp(0) + ", 'cur', 'prev') AS w, " + kCounters +
          " FROM events WHERE timestamp >= " + stamp(-1) + " AND timestamp < " + stamp(1) + " GROUP BY w",
      "SELECT toDate(toTimeZone(timestamp, 'Europe/Berlin')) AS day, " + std::string(kCounters) +
          " FROM events WHERE timestamp >= " + stamp(-6) + " AND timestamp < " + stamp(1) +
          " GROUP BY day ORDER BY day LIMIT 200",
      "SELECT properties.$referring_domain AS label, count(DISTINCT person_id) AS v FROM events WHERE event "
      "= "
      "'$pageview' AND timestamp >= " +
          stamp(-6) + " AND timestamp < " + stamp(1) + " GROUP BY label ORDER BY v DESC LIMIT 12",
      "SELECT properties.$geoip_country_name AS label, count(DISTINCT person_id) AS v FROM events WHERE "
      "timestamp >= " +
          stamp(-29) + " AND timestamp < " + stamp(1) + " GROUP BY label ORDER BY v DESC LIMIT 12",
      "SELECT event AS label, count() AS v FROM events WHERE timestamp >= " + stamp(-6) +
          " AND timestamp < " + stamp(1) + " GROUP BY label ORDER BY v DESC LIMIT 12",
      "SELECT count(DISTINCT person_id) FROM events WHERE timestamp >= now() - INTERVAL 5 MINUTE",
  };
  EXPECT_EQ(statements(), expected);
  for (const RecordedRequest& request : fake().requests()) {
    EXPECT_EQ(request.header("authorization"), "Bearer phx_abc");
    EXPECT_EQ(request.json()["name"], "morvilane");
  }

  EXPECT_EQ(
      results.at(visitors.key()),
      (QueryResult{
          .status = "ok", .value = 100, .previous = 90, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(pageviews.key()).value, 250);
  EXPECT_EQ(results.at(visits.key()).previous, 40);
  EXPECT_EQ(results.at(events.key()).value, 1000);
  EXPECT_EQ(results.at(today.key()).value, 4);
  EXPECT_EQ(results.at(today.key()).previous, 0);

  EXPECT_FALSE(results.at(people.key()).value.has_value());
  EXPECT_EQ(results.at(people.key()).series->at(0), (Point{.t = localDay(-6), .v = 5}));
  EXPECT_EQ(results.at(sessions.key()).value, 10);
  EXPECT_EQ(results.at(sessions.key()).series->at(4).v, 0);

  EXPECT_EQ(results.at(sources.key()).rows, (std::vector<Row>{{.label = "Direct", .value = 4},
                                                              {.label = "b.example", .value = 4},
                                                              {.label = "(none)", .value = 3},
                                                              {.label = "(none)", .value = 3}}));
  EXPECT_EQ(results.at(countries.key()).rows, (std::vector<Row>{{.label = "DE", .value = 6}}));
  EXPECT_EQ(results.at(topEvents.key()).rows, (std::vector<Row>{{.label = "$pageview", .value = 60}}));
  for (const Query& q : {live, live7}) {
    EXPECT_EQ(results.at(q.key()), (QueryResult{.status = "ok",
                                                .value = 7,
                                                .unit = MetricUnit::count,
                                                .asOf = afternoon(),
                                                .note = "last 5 minutes"}));
  }
}

TEST_F(PostHogFetchTest, PagesCountPageviewsWithTheSameFilter) {
  rows(Json::array());
  rows(Json::array());
  const Query views = query("pageviews", QueryKind::list, "yesterday", "pages");
  const Query people = query("visitors", QueryKind::list, "yesterday", "pages");
  fetch({views, people});
  const std::string window = "timestamp >= " + stamp(-1) + " AND timestamp < " + stamp(0);
  EXPECT_EQ(
      statements(),
      (std::vector<std::string>{
          "SELECT properties.$pathname AS label, count() AS v FROM events WHERE event = '$pageview' AND " +
              window + " GROUP BY label ORDER BY v DESC LIMIT 12",
          "SELECT properties.$pathname AS label, count(DISTINCT person_id) AS v FROM events WHERE event = "
          "'$pageview' AND " +
              window + " GROUP BY label ORDER BY v DESC LIMIT 12"}));
}

TEST_F(PostHogFetchTest, RepliesWithoutRowsReadAsZero) {
  for (const Json& reply :
       {Json::object(), Json{{"results", Json::array()}}, Json{{"results", {{"cur"}, {"prev", nullptr}}}}}) {
    restart();
    endpoint.always(FakeReply::json(reply));
    const Query total = query("visitors", QueryKind::total);
    const Query series = query("pageviews", QueryKind::series, "unknown");
    const Query list = query("events", QueryKind::list, "7d", "events");
    const Query live = query("visitors", QueryKind::realtime);
    const auto results = fetch({total, series, list, live});
    EXPECT_EQ(
        results.at(total.key()),
        (QueryResult{
            .status = "ok", .value = 0, .previous = 0, .unit = MetricUnit::count, .asOf = afternoon()}));
    EXPECT_EQ(results.at(series.key()).status, "empty");
    EXPECT_EQ(results.at(series.key()).series->size(), 7u);
    EXPECT_EQ(results.at(list.key()).status, "empty");
    EXPECT_EQ(results.at(live.key()).value, 0);
  }
}

TEST_F(PostHogFetchTest, UnofferedQueriesAndMissingKeys) {
  const std::vector<Query> batch{query("visits", QueryKind::realtime),
                                 query("pageviews", QueryKind::list, "7d", "sources"),
                                 query("events", QueryKind::limit), query("visitors", QueryKind::list)};
  const auto results = fetch(batch);
  for (const Query& q : batch) EXPECT_EQ(results.at(q.key()).error, kUnoffered);
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_TRUE(fake().requests().empty());

  FetchContext noKey = at();
  noKey.secrets.clear();
  const MorviError missing = thrownError([&] { connector.fetch(project("777"), {}, noKey); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The PostHog key is missing.");
}

TEST_F(PostHogFetchTest, AFailureOfTheSourceOrAnOutageEndsTheFetch) {
  rows(Json::array({{"cur", 1, 1, 1, 1}}));
  endpoint.queue(FakeReply::json({{"detail", "bad key"}, {"message", "Invalid token"}}, 401));
  const MorviError error = thrownError([&] {
    fetch({query("visitors", QueryKind::total), query("visitors", QueryKind::list, "7d", "pages"),
           query("visitors", QueryKind::realtime)});
  });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "PostHog refused the credentials: Invalid token");
  EXPECT_EQ(fake().requests().size(), 2u);

  restart();
  fake().reply("POST", "us.posthog.com", "/api/projects/1%2F..%2F2/query/", FakeReply::text("<html>"));
  const MorviError notJson = thrownError([&] {
    connector.fetch(project("1/../2"), {query("visitors", QueryKind::realtime)}, at({{"base", "ftp://x"}}));
  });
  EXPECT_EQ(notJson.message(), "The provider sent a reply that is not JSON.");

  restart();
  rows(Json::array({{"cur", 1, 1, 1, 1}}));
  endpoint.queue(FakeReply::text("", 500));
  const MorviError outage = thrownError([&] {
    fetch({query("visitors", QueryKind::total), query("visitors", QueryKind::list, "7d", "pages")});
  });
  EXPECT_EQ(outage.message(), "PostHog answered 500.");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(PostHogFetchTest, ARefusedStatementFailsOnlyItsOwnQueries) {
  // PostHog's error body (https://posthog.com/docs/api, "Errors") carries its reason in "detail".
  const std::string refusal = "Function 'toDate' expects 1 argument, found 2";
  rows(Json::array({{"cur", 100, 250, 50, 1000}, {"prev", 90, 200, 40, 900}}));
  endpoint.queue(refusedStatement(refusal));
  for (int list = 0; list < 4; ++list) rows(Json::array({{"/pricing", 6}}));
  rows(Json::array({{7}}));
  const Query visitors = query("visitors", QueryKind::total);
  const Query people = query("visitors", QueryKind::series);
  const Query views = query("pageviews", QueryKind::series);
  const Query live = query("visitors", QueryKind::realtime);
  const std::vector<Query> batch = withLists({visitors, people, views, live});
  const auto results = fetch(batch);

  for (const Query& q : {people, views}) {
    EXPECT_EQ(results.at(q.key()),
              QueryResult::failed("PostHog answered 400: " + refusal, MetricUnit::count, afternoon()));
  }
  EXPECT_EQ(results.at(visitors.key()).value, 100);
  for (const Query& q : lists)
    EXPECT_EQ(results.at(q.key()).rows, (std::vector<Row>{{.label = "/pricing", .value = 6}})) << q.key();
  EXPECT_EQ(results.at(live.key()).value, 7);
  EXPECT_EQ(fake().requests().size(), 7u);
}

// A project deleted since it was connected answers 404 to every statement: the first one says the
// project is gone, as connecting does, and ends the fetch of that project.
TEST_F(PostHogFetchTest, ADeletedProjectEndsTheFetchAtItsFirstAnswer) {
  // PostHog's error body (https://posthog.com/docs/api, "Errors") for a project it does not know.
  endpoint.queue(FakeReply::json(
      {{"type", "invalid_request"}, {"code", "not_found"}, {"detail", "Not found."}, {"attr", nullptr}},
      404));
  const MorviError gone = thrownError([&] {
    fetch(withLists({query("visitors", QueryKind::total), query("pageviews", QueryKind::series),
                     query("visitors", QueryKind::realtime)}));
  });
  EXPECT_EQ(gone.kind(), Kind::invalid);
  EXPECT_EQ(gone.message(), "PostHog does not know project 777 at this host.");
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(PostHogFetchTest, TheFakeRefusesCallsHogQLsFunctionTableDoesNotAllow) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"SELECT toDate(timestamp, 'Asia/Tokyo') FROM events", "Function 'toDate' expects 1 argument, found 2"},
      {"SELECT to_date() FROM events", "Function 'to_date' expects 1 argument, found 0"},
      {"SELECT toTimeZone(timestamp, 'UTC', 'x') FROM events",
       "Function 'toTimeZone' expects at most 2 arguments, found 3"},
      {"SELECT countIf() FROM events", "Function 'countIf' expects at least 1 argument, found 0"},
      {"SELECT if(event = 'a', 1) FROM events", "Function 'if' expects 3 arguments, found 2"},
      {"SELECT toStartOfDay(timestamp) FROM events", "Unsupported function call 'toStartOfDay(...)'"},
      {"SELECT count(), now(), toDate(toTimeZone(timestamp, 'Asia/Tokyo')) FROM events", std::nullopt},
      {"SELECT countIf(event = 'toDate(a, b)') FROM events", std::nullopt},
  };
  for (const auto& [statement, refusal] : cases) EXPECT_EQ(hogqlRefusal(statement), refusal) << statement;

  const MorviError refused = thrownError([&] {
    posthog::hogql("https://eu.posthog.com", "phx_abc", "777", "SELECT toDate(timestamp, 'UTC') FROM events");
  });
  EXPECT_EQ(refused.kind(), Kind::provider);
  EXPECT_EQ(refused.message(), "PostHog answered 400: Function 'toDate' expects 1 argument, found 2");
}

TEST_F(PostHogFetchTest, EveryQueryCountsTheComputersDaysInAProjectOfAnotherZone) {
  TimeZoneGuard tokyo{"Asia/Tokyo"};
  const TestCalendar days("2026-05-15", "Asia/Tokyo");
  const double now = days.at(0, 9);
  // Events at Tokyo times; the first two fall on the day before in the project's UTC.
  const HogQLProject project777(
      kHost, kPath, "UTC",
      {now - 60, days.day(0) + 1800, days.at(-1, 23), days.at(-1, 8), days.at(-3, 12), days.at(-8, 12)}, now);
  const Query week = query("visitors", QueryKind::total);
  const Query today = query("visitors", QueryKind::total, "today");
  const Query views = query("pageviews", QueryKind::series);
  const Query live = query("visitors", QueryKind::realtime);
  const std::vector<Query> batch = withLists({week, today, views, live});
  const auto results = connector.fetch(project("777"), batch, at({{"base", "https://eu.posthog.com/"}}, now));

  for (const Query& q : batch) EXPECT_EQ(results.at(q.key()).status, "ok") << q.key();
  EXPECT_EQ(results.at(week.key()).value, 5);
  EXPECT_EQ(results.at(week.key()).previous, 1);
  EXPECT_EQ(results.at(today.key()).value, 2);
  EXPECT_EQ(results.at(today.key()).previous, 2);
  std::vector<Point> expected;
  for (const auto& [offset, v] : {std::pair{-6, 0}, {-5, 0}, {-4, 0}, {-3, 1}, {-2, 0}, {-1, 2}, {0, 2}})
    expected.push_back({.t = days.day(offset), .v = static_cast<double>(v)});
  EXPECT_EQ(results.at(views.key()).series, expected);
  EXPECT_EQ(results.at(views.key()).value, results.at(week.key()).value);
  for (const Query& q : lists)
    EXPECT_EQ(results.at(q.key()).rows, (std::vector<Row>{{.label = "/", .value = 5}})) << q.key();
  EXPECT_EQ(results.at(live.key()).value, 1);

  for (const std::string& statement : statements()) {
    for (const HogQLCall& call : hogqlCalls(statement)) {
      if (call.name == "toDateTime" || call.name == "toTimeZone") {
        ASSERT_EQ(call.args.size(), 2u) << statement;
        EXPECT_EQ(call.args[1], "'Asia/Tokyo'") << statement;
      }
    }
  }
}

TEST_F(PostHogFetchTest, DaysAreTheComputersWhateverTheProjectsZone) {
  // A HogQL reply as https://posthog.com/docs/api/queries shows it: "results" rows with "columns".
  // At 00:30 in Berlin a project counting in UTC is still on the day before: the statements name
  // Berlin, so the rows' days are the computer's.
  endpoint.queue(FakeReply::json({{"columns", {"day", "count()", "countIf()", "count()", "count()"}},
                                  {"results", Json::array({{localKey(0), 3, 8, 4, 20}})}}));
  const Query views = query("pageviews", QueryKind::series, "today");
  const auto results =
      connector.fetch(project("777"), {views}, at({{"base", "https://eu.posthog.com/"}}, localDay(0) + 1800));
  EXPECT_EQ(results.at(views.key()).series, (std::vector<Point>{{.t = localDay(0), .v = 8}}));
  EXPECT_EQ(statements(),
            (std::vector<std::string>{
                "SELECT toDate(toTimeZone(timestamp, 'Europe/Berlin')) AS day, " + std::string(kCounters) +
                " FROM events WHERE timestamp >= toDateTime('" + localKey(0) +
                " 00:00:00', 'Europe/Berlin') AND timestamp < toDateTime('" + localKey(1) +
                " 00:00:00', 'Europe/Berlin') GROUP BY day ORDER BY day LIMIT 200"}));
}

}  // namespace morvi::posthog_test
