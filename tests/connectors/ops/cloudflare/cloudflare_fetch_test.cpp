#include <gtest/gtest.h>

#include "connectors/ops/cloudflare/cloudflare_connector.h"
#include "connectors/ops/cloudflare/cloudflare_test_replies.h"
#include "connectors/ops/ops_connector_test.h"
#include "core/support/numbers.h"

namespace morvi::cloudflare_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
const std::string kLimitsKey = std::string("cloudflare:limits:") + kZoneTag;

Json probeReply(Json groups) {
  return zoneReply({{"settings", {{"httpRequests1dGroups", groups}}}});
}

class CloudflareFetchTest : public OpsConnectorTest {
 protected:
  CloudflareFetchTest() : OpsConnectorTest("src-cf", Provider::cloudflare, {{"token", "cf-token"}}, "p") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = utcCalendar().at(0, 12)) {
    return connector.fetch(project(kZoneTag), queries, at({}, now));
  }

  static void script(const Json& reply) {
    fake().reply("POST", kCloudflareHost, kGraphQL, FakeReply::json(reply));
  }

  // Plan limits stored at `probed` (noon of day T by default): enabled, the counts as given.
  void storeLimits(const std::string& counts = "366|100000|10000", double probed = utcCalendar().at(0, 12)) {
    cache->setKV(kLimitsKey, Numbers::formatDouble(probed) + ".0|1|" + counts);
  }

  static std::vector<std::string> sentQueries() {
    std::vector<std::string> texts;
    for (const RecordedRequest& request : fake().requests()) texts.push_back(request.json()["query"]);
    return texts;
  }

  static std::string dates(int from, int to) {
    return "date_geq: \"" + utcCalendar().key(from) + "\", date_leq: \"" + utcCalendar().key(to) + "\"";
  }

  CloudflareConnector connector;
};

TEST_F(CloudflareFetchTest, EntryChecksComeFirst) {
  FetchContext noToken = at();
  noToken.secrets.clear();
  expectError(thrownError([&] {
                connector.fetch(project("bad"), {query("requests", QueryKind::realtime)}, noToken);
              }),
              {{}, Kind::auth, "The Cloudflare token is missing."});
  for (const std::string& tag :
       {std::string(kZoneTag).substr(1), std::string(kZoneTag) + "0",
        std::string("0123456789ABCDEF0123456789abcdef"), std::string("0123456789abcdef 123456789abcdef")}) {
    expectError(thrownError([&] { connector.fetch(project(tag), {}, at()); }),
                {{}, Kind::invalid, "This Cloudflare zone id is not valid."});
  }

  const std::vector<Query> unoffered{query("requests", QueryKind::realtime, "today"),
                                     query("visitors", QueryKind::list, "7d", "countries"),
                                     query("requests", QueryKind::list, "7d", "colos"),
                                     query("requests", QueryKind::list), query("errors", QueryKind::total)};
  const auto results = fetch(unoffered);
  for (const Query& q : unoffered)
    EXPECT_EQ(results.at(q.key()),
              QueryResult::failed(kUnoffered, MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(CloudflareFetchTest, PlanLimitsAreAskedOnceADay) {
  script(probeReply({{"enabled", true}, {"maxDuration", 2678400}, {"notOlderThan", "31536000"}}));
  script(trafficReply({trafficRow(-13, 7), trafficRow(0, 100)}));
  const Query week = query("requests", QueryKind::total, "7d");
  EXPECT_EQ(fetch({week}).at(week.key()), (QueryResult{.status = "ok",
                                                       .value = 100,
                                                       .previous = 7,
                                                       .unit = MetricUnit::count,
                                                       .asOf = utcCalendar().at(0, 12)}));
  auto sent = sentQueries();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      sent[0],
      "{ viewer { zones(filter: {zoneTag: \"" + std::string(kZoneTag) +
          "\"}) { settings { httpRequests1dGroups { enabled maxDuration maxPageSize notOlderThan } } } } }");
  EXPECT_NE(sent[1].find("limit: 31, orderBy: [date_ASC], filter: {" + dates(-13, 0)), std::string::npos);
  EXPECT_EQ(cache->kv(kLimitsKey), Numbers::formatDouble(utcCalendar().at(0, 12)) + ".0|1|31|365|10000");

  fake().reset();
  script(trafficReply(Json::array()));
  fetch({week}, utcCalendar().at(0, 12) + 86399);
  EXPECT_EQ(fake().requests().size(), 1u);

  fake().reset();
  script(probeReply({{"maxDuration", 3600}, {"notOlderThan", 864000}, {"maxPageSize", 5}}));
  for (int i = 0; i < 6; ++i) script(trafficReply(Json::array()));
  const Query weekSeries = query("requests", QueryKind::series, "7d");
  const auto later = fetch({week, weekSeries}, utcCalendar().at(0, 12) + 86400);
  EXPECT_EQ(cache->kv(kLimitsKey), Numbers::formatDouble(utcCalendar().at(0, 12) + 86400) + ".0|1|1|10|5");
  sent = sentQueries();
  ASSERT_EQ(sent.size(), 7u);  // the probe, then six one-day requests reaching back to day T - 4
  EXPECT_NE(sent[1].find("limit: 1, orderBy: [date_ASC], filter: {" + dates(-4, -4)), std::string::npos);
  EXPECT_EQ(later.at(week.key()).note, "History on this zone's plan starts " + utcCalendar().key(-4) + ".");
  EXPECT_EQ(later.at(week.key()).previous, std::nullopt);
  // The chart begins where the plan's history does, not with zeros before it.
  ASSERT_EQ(later.at(weekSeries.key()).series->size(), 6u);
  EXPECT_EQ(later.at(weekSeries.key()).series->front().t, utcCalendar().day(-4));
}

TEST_F(CloudflareFetchTest, UnusableEntriesAreProbedAgain) {
  const std::string time = Numbers::formatDouble(utcCalendar().at(0, 12)) + ".0";
  const std::string entries[] = {time + "|1|366|100000",      time + "|1|366|100000|10000|1",
                                 time + "|1|x|100000|10000",  time + "|1|366|1e5|10000",
                                 time + "|1|366|100000|10.5", time + "|1|0|100000|10000",
                                 "soon|1|366|100000|10000"};
  for (const std::string& entry : entries) {
    fake().reset();
    cache->setKV(kLimitsKey, entry);
    script(zoneReply(Json::object()));  // no settings: nothing is stored
    script(trafficReply(Json::array()));
    fetch({query("requests", QueryKind::total, "90d")});
    const auto sent = sentQueries();
    ASSERT_EQ(sent.size(), 2u) << entry;
    EXPECT_NE(sent[0].find("settings"), std::string::npos) << entry;
    // Without settings the plan counts as enabled with 366-day requests.
    EXPECT_NE(sent[1].find("limit: 366, orderBy: [date_ASC], filter: {" + dates(-179, 0)), std::string::npos);
    EXPECT_EQ(cache->kv(kLimitsKey), entry);
  }
  // Empty pieces between the bars are dropped.
  fake().reset();
  cache->setKV(kLimitsKey, time + "||1|366||100000|10000|");
  script(trafficReply(Json::array()));
  fetch({query("requests", QueryKind::total, "90d")});
  EXPECT_EQ(fake().requests().size(), 1u);
}

// Limits beyond 64 bits or beyond any calendar are bounded instead of overflowing the day arithmetic.
TEST_F(CloudflareFetchTest, HugeLimitsStayBounded) {
  script(probeReply({{"maxDuration", 1e300}, {"notOlderThan", 864000}}));
  script(trafficReply(Json::array()));
  fetch({query("requests", QueryKind::total, "7d")});
  EXPECT_EQ(cache->kv(kLimitsKey), std::nullopt);
  EXPECT_NE(sentQueries()[1].find("limit: 366,"), std::string::npos);

  fake().reset();
  storeLimits("9223372036854775807|9223372036854775807|9223372036854775807");
  script(trafficReply({trafficRow(-179, 3)}));
  const Query quarter = query("requests", QueryKind::total, "90d");
  EXPECT_EQ(fetch({quarter}).at(quarter.key()).previous, 3);
  const auto sent = sentQueries();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("limit: 100000, orderBy: [date_ASC], filter: {" + dates(-179, 0)),
            std::string::npos);

  fake().reset();
  cache->setKV(kLimitsKey, std::nullopt);
  script(probeReply({{"maxDuration", 86400 * 400.0}, {"notOlderThan", 86400 * 90.0}, {"maxPageSize", 1e19}}));
  script(trafficReply(Json::array()));
  fetch({quarter});
  EXPECT_EQ(cache->kv(kLimitsKey), Numbers::formatDouble(utcCalendar().at(0, 12)) + ".0|1|400|90|10000");
}

TEST_F(CloudflareFetchTest, APlanWithoutDailyGroupsIsRememberedToo) {
  script(probeReply({{"enabled", false}, {"maxDuration", 86400}, {"notOlderThan", 86400}}));
  const std::vector<Query> queries{query("requests", QueryKind::realtime), query("threats", QueryKind::total),
                                   query("errors", QueryKind::total)};
  const std::string message = "This zone's plan does not include daily HTTP analytics.";
  for (double now : {utcCalendar().at(0, 12), utcCalendar().at(0, 12) + 3600}) {
    const auto results = fetch(queries, now);
    EXPECT_EQ(results.at(queries[0].key()), QueryResult::failed(message, MetricUnit::count, now));
    EXPECT_EQ(results.at(queries[1].key()).error, message);
    EXPECT_EQ(results.at(queries[2].key()).error, kUnoffered);
  }
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(cache->kv(kLimitsKey), Numbers::formatDouble(utcCalendar().at(0, 12)) + ".0|0|1|1|10000");
}

TEST_F(CloudflareFetchTest, AnswersFromOneLoadedRun) {
  storeLimits("366|30|10000");
  script(trafficReply({trafficRow(-6, 100), trafficRow(-1, 300), trafficRow(0, 200)}));
  const Query quarter = query("requests", QueryKind::total, "90d");
  const Query visitors = query("visitors", QueryKind::total, "7d");
  const Query visitorsToday = query("visitors", QueryKind::total, "today");
  const Query visitorsYesterday = query("visitors", QueryKind::total, "yesterday");
  const Query visitorSeries = query("visitors", QueryKind::series, "7d");
  const Query cacheRatio = query("cache_ratio", QueryKind::series, "yesterday");
  const Query idle = query("cache_ratio", QueryKind::total, "today");
  const auto results =
      fetch({quarter, visitors, visitorsToday, visitorsYesterday, visitorSeries, cacheRatio});

  const auto sent = sentQueries();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(dates(-29, 0)), std::string::npos);
  EXPECT_EQ(sent[0].find("countryMap"), std::string::npos);
  EXPECT_EQ(results.at(quarter.key()),
            (QueryResult{.status = "ok",
                         .value = 600,
                         .unit = MetricUnit::count,
                         .asOf = utcCalendar().at(0, 12),
                         .note = "History on this zone's plan starts " + utcCalendar().key(-29) + "."}));
  EXPECT_EQ(results.at(visitors.key()).value, 30);
  EXPECT_EQ(results.at(visitors.key()).previous, 0);
  EXPECT_EQ(results.at(visitors.key()).note, "Daily unique visitors added up.");
  EXPECT_EQ(results.at(visitorsToday.key()).note, std::nullopt);
  EXPECT_EQ(results.at(visitorsYesterday.key()).note, std::nullopt);
  const QueryResult& series = results.at(visitorSeries.key());
  EXPECT_EQ(series.value, std::nullopt);
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->at(0), (Point{.t = utcCalendar().day(-6), .v = 10}));
  EXPECT_EQ(series.series->at(1), (Point{.t = utcCalendar().day(-5), .v = 0}));
  EXPECT_EQ(results.at(cacheRatio.key()),
            (QueryResult{.status = "ok",
                         .value = 25,
                         .series = std::vector<Point>{{utcCalendar().day(-1), 25}},
                         .unit = MetricUnit::percent,
                         .asOf = utcCalendar().at(0, 12)}));

  fake().reset();
  script(trafficReply(Json::array()));
  const Query emptySeries = query("requests", QueryKind::series, "yesterday");
  const auto none = fetch({emptySeries, idle});
  EXPECT_EQ(none.at(emptySeries.key()).status, "empty");
  EXPECT_EQ(none.at(emptySeries.key()).series, (std::vector<Point>{{utcCalendar().day(-1), 0}}));
  EXPECT_EQ(none.at(idle.key()), (QueryResult{.status = "ok",
                                              .value = 0,
                                              .previous = 0,
                                              .unit = MetricUnit::percent,
                                              .asOf = utcCalendar().at(0, 12)}));
}

TEST_F(CloudflareFetchTest, FiguresThatCannotBeTrueFailTheirAnswers) {
  const std::string impossible =
      "Cloudflare sent traffic figures that cannot be true (negative, too large, or more cached requests "
      "than requests).";
  const auto withSum = [](int offset, const Json& sum) {
    Json row = trafficRow(offset, 100);
    row["sum"].update(sum);
    return row;
  };
  const struct {
    const char* name;
    Json rows;
    Query query;
  } cases[] = {
      {"bandwidth past the largest number",
       Json::array({withSum(-1, {{"bytes", 1e308}}), withSum(0, {{"bytes", 1e308}})}),
       query("bandwidth", QueryKind::total, "7d")},
      {"more cached requests than requests", Json::array({withSum(0, {{"cachedRequests", 150}})}),
       query("cache_ratio", QueryKind::series, "7d")},
      {"a negative count", Json::array({withSum(0, {{"threats", -3}})}),
       query("threats", QueryKind::total, "today")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    storeLimits();
    script(trafficReply(c.rows));
    const Query requests = query("requests", QueryKind::total, "today");
    const auto results = fetch({c.query, requests});
    EXPECT_EQ(results.at(c.query.key()),
              QueryResult::failed(impossible, MetricUnit::count, utcCalendar().at(0, 12)));
    EXPECT_EQ(results.at(requests.key()).status, "ok");
  }
}

// Equal sums would otherwise come in the order of the hash or of the reply.
TEST_F(CloudflareFetchTest, TopCountriesRankByValueThenLabel) {
  storeLimits();
  Json countries = Json::array();
  const char* codes[] = {"US", "DE", "FR", "GB", "JP", "BR", "IN", "CA",
                         "AU", "NL", "SE", "ES", "IT", "T1", "ZZ"};
  for (int i = 0; i < 15; ++i) {
    const double requests = i < 13 ? 10 : 0;
    countries.push_back(
        {{"clientCountryName", codes[i]}, {"requests", requests}, {"threats", i}, {"bytes", 1}});
  }
  countries[0]["requests"] = 50;
  countries[13]["requests"] = 20;  // T1 has no English name
  script(trafficReply({trafficRow(-1, 100, countries)}));
  const Query top = query("requests", QueryKind::list, "7d", "countries");
  const auto results = fetch({top});
  EXPECT_NE(sentQueries()[0].find("countryMap"), std::string::npos);
  const std::vector<Row>& rows = *results.at(top.key()).rows;
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], (Row{.label = "United States", .value = 50, .extra = "US"}));
  EXPECT_EQ(rows[1], (Row{.label = "T1", .value = 20, .extra = "T1"}));
  EXPECT_EQ(rows[2], (Row{.label = "Australia", .value = 10, .extra = "AU"}));
  EXPECT_EQ(rows[3].label, "Brazil");
  EXPECT_EQ(rows[11].label, "Spain");
  EXPECT_EQ(results.at(top.key()).unit, MetricUnit::count);
}

TEST_F(CloudflareFetchTest, ALimitMessageShortensTheRunOnce) {
  storeLimits();
  script(messagesReply("cannot request data older than 8d"));
  script(trafficReply({trafficRow(-6, 4)}));
  const Query week = query("requests", QueryKind::total, "7d");
  EXPECT_EQ(
      fetch({week}).at(week.key()),
      (QueryResult{.status = "ok", .value = 4, .unit = MetricUnit::count, .asOf = utcCalendar().at(0, 12)}));
  auto sent = sentQueries();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find(dates(-13, 0)), std::string::npos);
  EXPECT_NE(sent[1].find(dates(-6, 0)), std::string::npos);

  struct Case {
    std::vector<std::string> replies;
    std::string message;
  };
  const std::string longMessage = std::string(150, 'x') + std::string(50, 'y');
  const Case cases[] = {
      {{"time range is too large", "time range is too large"},
       "This zone's plan does not keep that much history."},
      {{longMessage}, "Cloudflare could not answer: " + std::string(140, 'x')},
  };
  const Query series = query("requests", QueryKind::series, "7d");
  const Query other = query("requests", QueryKind::limit);
  for (const Case& c : cases) {
    fake().reset();
    for (const std::string& reply : c.replies) script(messagesReply(reply));
    const auto results = fetch({week, series, other});
    EXPECT_EQ(results.at(week.key()),
              QueryResult::failed(c.message, MetricUnit::count, utcCalendar().at(0, 12)));
    EXPECT_EQ(results.at(series.key()).error, c.message);
    EXPECT_EQ(results.at(other.key()).error, kUnoffered);
    EXPECT_EQ(fake().requests().size(), c.replies.size());
  }

  // The series already starts at the first loaded day: no second load.
  fake().reset();
  script(messagesReply("older than"));
  EXPECT_EQ(fetch({series}).at(series.key()).error, "This zone's plan does not keep that much history.");
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(CloudflareFetchTest, RefusedRequestsEndTheFetch) {
  fake().reply("POST", kCloudflareHost, kGraphQL, FakeReply::json(Json::object(), 403));
  expectError(
      thrownError([&] { fetch({query("requests", QueryKind::total)}); }),
      {{}, Kind::auth, "Cloudflare refused the token. It needs Zone, Analytics, Read for this zone."});
  storeLimits();
  fake().reply("POST", kCloudflareHost, kGraphQL, FakeReply::rateLimited("60"));
  expectError(thrownError([&] { fetch({query("requests", QueryKind::total)}); }),
              {{}, Kind::rateLimited, "Cloudflare is rate limiting requests.", 60});
}

}  // namespace morvi::cloudflare_test
