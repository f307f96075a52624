#include <gtest/gtest.h>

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

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("777"), queries, at({{"base", "https://eu.posthog.com/"}}));
  }

  static void rows(const Json& results) {
    fake().reply("POST", kHost, kPath, FakeReply::json({{"results", results}}));
  }

  // The statements the fetch sent, in order.
  static std::vector<std::string> statements() {
    std::vector<std::string> sent;
    for (const RecordedRequest& request : fake().requests()) sent.push_back(request.json()["query"]["query"]);
    return sent;
  }

  PostHogConnector connector;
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
      "SELECT toDate(timestamp, 'Europe/Berlin') AS day, " + std::string(kCounters) +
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
    fake().reset();
    fake().replyAlways("POST", kHost, kPath, FakeReply::json(reply));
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

TEST_F(PostHogFetchTest, AFailedStatementEndsTheFetch) {
  rows(Json::array({{"cur", 1, 1, 1, 1}}));
  fake().reply("POST", kHost, kPath,
               FakeReply::json({{"detail", "bad key"}, {"message", "Invalid token"}}, 401));
  const MorviError error = thrownError([&] {
    fetch({query("visitors", QueryKind::total), query("visitors", QueryKind::list, "7d", "pages"),
           query("visitors", QueryKind::realtime)});
  });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "PostHog refused the credentials: Invalid token");
  EXPECT_EQ(fake().requests().size(), 2u);

  fake().reset();
  fake().reply("POST", "us.posthog.com", "/api/projects/1%2F..%2F2/query/", FakeReply::text("<html>"));
  const MorviError notJson = thrownError([&] {
    connector.fetch(project("1/../2"), {query("visitors", QueryKind::realtime)}, at({{"base", "ftp://x"}}));
  });
  EXPECT_EQ(notJson.message(), "The provider sent a reply that is not JSON.");

  // PostHog's error body (https://posthog.com/docs/api, "Errors") carries its reason in "detail".
  fake().reset();
  fake().reply("POST", kHost, kPath,
               FakeReply::json({{"type", "validation_error"},
                                {"code", "invalid_input"},
                                {"detail", "Unable to resolve field: sesion_id"},
                                {"attr", nullptr}},
                               400));
  const MorviError refused = thrownError([&] { fetch({query("visitors", QueryKind::realtime)}); });
  EXPECT_EQ(refused.message(), "PostHog answered 400: Unable to resolve field: sesion_id");
}

TEST_F(PostHogFetchTest, DaysAreTheComputersWhateverTheProjectsZone) {
  // A HogQL reply as https://posthog.com/docs/api/queries shows it: "results" rows with "columns".
  // At 00:30 in Berlin a project counting in UTC is still on the day before: the statements name
  // Berlin, so the rows' days are the computer's.
  fake().reply("POST", kHost, kPath,
               FakeReply::json({{"columns", {"day", "count()", "countIf()", "count()", "count()"}},
                                {"results", Json::array({{localKey(0), 3, 8, 4, 20}})}}));
  const Query views = query("pageviews", QueryKind::series, "today");
  const auto results =
      connector.fetch(project("777"), {views}, at({{"base", "https://eu.posthog.com/"}}, localDay(0) + 1800));
  EXPECT_EQ(results.at(views.key()).series, (std::vector<Point>{{.t = localDay(0), .v = 8}}));
  EXPECT_EQ(statements(), (std::vector<std::string>{
                              "SELECT toDate(timestamp, 'Europe/Berlin') AS day, " + std::string(kCounters) +
                              " FROM events WHERE timestamp >= toDateTime('" + localKey(0) +
                              " 00:00:00', 'Europe/Berlin') AND timestamp < toDateTime('" + localKey(1) +
                              " 00:00:00', 'Europe/Berlin') GROUP BY day ORDER BY day LIMIT 200"}));
}

}  // namespace morvi::posthog_test
