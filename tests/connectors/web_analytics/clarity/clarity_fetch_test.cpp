#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/web_analytics/clarity/clarity_connector.h"
#include "core/support/numbers.h"
#include "support/analytics_connector_test.h"

namespace morvi::clarity_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kClarityHost = "www.clarity.ms";
constexpr const char* kClarityPath = "/export-data/api/v1/project-live-insights";
constexpr const char* kRaw = "clarity:proj-1:raw";
constexpr const char* kAt = "clarity:proj-1:at";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kLastDay = "last 24 hours";
constexpr const char* kLimited = "Clarity's daily request limit is used up; showing the last snapshot";
constexpr const char* kHistory = "history builds up on this computer, one snapshot a day";
constexpr double kRenewal = 21'540;

// A reply with the given session count, scroll depth and one page.
Json reply(double sessions, double scroll = 50) {
  return Json::array({{{"metricName", "Traffic"}, {"information", {{{"totalSessionCount", sessions}}}}},
                      {{"metricName", "ScrollDepth"}, {"information", {{{"averageScrollDepth", scroll}}}}},
                      {{"metricName", "PopularPages"},
                       {"information", {{{"url", "https://shop.example/a"}, {"visitsCount", 3}}}}}});
}

class ClarityFetchTest : public AnalyticsConnectorTest {
 protected:
  ClarityFetchTest() : AnalyticsConnectorTest("src-c", Provider::clarity, {{"token", "t1"}}, "proj-1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           StringMap secrets = {{"token", "t1"}}, double now = afternoon()) {
    FetchContext ctx = at({}, now);
    ctx.secrets = std::move(secrets);
    return connector.fetch(project("project"), queries, ctx);
  }

  void store(const Json& blocks, double at) {
    cache->setKV(kRaw, blocks.dump());
    cache->setKV(kAt, Numbers::formatDouble(at));
  }

  ClarityConnector connector;
  const Query sessions = query("sessions", QueryKind::total, "today");
  const Query pages = query("sessions", QueryKind::list, "today", "pages");
};

TEST_F(ClarityFetchTest, TheConnectReplyServesOnlyWhileFresh) {
  struct Case {
    std::string name;
    std::optional<double> firstAt;
    std::string first;
    bool used;
  };
  const std::vector<Case> cases{
      {"a fresh reply", afternoon() - 100, reply(7).dump(), true},
      {"one just inside the renewal age", afternoon() - kRenewal + 1, reply(7).dump(), true},
      {"one at the renewal age", afternoon() - kRenewal, reply(7).dump(), false},
      {"one from a day ago", afternoon() - 86'400, reply(7).dump(), false},
      {"one from the future", afternoon() + 60, reply(7).dump(), false},
      {"one without its time", std::nullopt, reply(7).dump(), false},
      {"an empty reply", afternoon() - 100, "[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache->setKV(kRaw, std::nullopt);
    cache->setKV(kAt, std::nullopt);
    fake().reply("GET", kClarityHost, kClarityPath, FakeReply::json(reply(9)));
    StringMap secrets{{"token", "t1"}, {"first", c.first}};
    if (c.firstAt) secrets.emplace("firstAt", Numbers::formatDouble(*c.firstAt));
    const auto answers = fetch({sessions, pages}, secrets);

    const double at = c.used ? *c.firstAt : afternoon();
    EXPECT_EQ(answers.at(sessions.key()), (QueryResult{.status = "ok",
                                                       .value = c.used ? 7 : 9,
                                                       .unit = MetricUnit::count,
                                                       .asOf = at,
                                                       .dataDate = Days::string(at, Days::currentZone()),
                                                       .note = kLastDay}));
    EXPECT_EQ(answers.at(pages.key()).rows, (std::vector<Row>{{.label = "/a", .value = 3}}));
    EXPECT_EQ(fake().requests().size(), c.used ? 0u : 1u);
    EXPECT_EQ(cache->kv(kAt), Numbers::formatDouble(at));
    EXPECT_EQ(JsonCodec::parse(cache->kv(kRaw).value_or("")), c.used ? reply(7) : reply(9));
  }
}

TEST_F(ClarityFetchTest, AStoredReplyIsRenewedOnceOldOrFromTheFuture) {
  const std::vector<std::pair<double, bool>> cases{{afternoon() - kRenewal + 1, false},
                                                   {afternoon() - kRenewal, true},
                                                   {afternoon() + 1, true},
                                                   {afternoon(), false}};
  for (const auto& [storedAt, renews] : cases) {
    fake().reset();
    store(reply(5), storedAt);
    fake().reply("GET", kClarityHost, kClarityPath, FakeReply::json(reply(8)));
    const auto answers = fetch({sessions});
    EXPECT_EQ(fake().requests().size(), renews ? 1u : 0u) << storedAt - afternoon();
    EXPECT_EQ(answers.at(sessions.key()).value, renews ? 8 : 5);
    EXPECT_EQ(cache->kv(kAt), Numbers::formatDouble(renews ? afternoon() : storedAt));
  }
}

TEST_F(ClarityFetchTest, ARateLimitedRenewalAnswersTheOldReply) {
  const double old = afternoon() - 30'000;
  store(reply(5), old);
  fake().reply("GET", kClarityHost, kClarityPath, FakeReply::rateLimited("600"));
  const Query series = query("sessions", QueryKind::series, "7d");
  const auto answers = fetch({sessions, pages, series});
  EXPECT_EQ(answers.at(sessions.key()).note, kLimited);
  EXPECT_EQ(answers.at(sessions.key()).asOf, old);
  EXPECT_EQ(answers.at(sessions.key()).dataDate, localKey(0));
  EXPECT_EQ(answers.at(pages.key()).note, kLimited);
  EXPECT_EQ(answers.at(series.key()).note, kHistory);
  EXPECT_EQ(cache->kv(kAt), Numbers::formatDouble(old));

  cache->setKV(kRaw, std::nullopt);
  fake().reply("GET", kClarityHost, kClarityPath, FakeReply::rateLimited("600"));
  const MorviError limited = thrownError([&] { fetch({sessions}); });
  EXPECT_EQ(limited.kind(), Kind::rateLimited);
  EXPECT_EQ(limited.retryAfter(), 600);

  store(reply(5), old);
  fake().reply("GET", kClarityHost, kClarityPath, FakeReply::json({{"message", "expired"}}, 401));
  const MorviError refused = thrownError([&] { fetch({sessions}); });
  EXPECT_EQ(refused.kind(), Kind::auth);
  EXPECT_EQ(refused.message(), "Clarity refused the credentials: expired");
  EXPECT_EQ(cache->kv(kAt), Numbers::formatDouble(old));
}

TEST_F(ClarityFetchTest, LongerRangesComeFromTheDailySnapshots) {
  store(reply(10, 60), afternoon() - 60);
  for (const auto& [offset, value] : {std::pair{-1, 4.0}, std::pair{-2, 2.0}, std::pair{-5, 1.0}}) {
    cache->setDaily("proj-1", "sessions", localKey(offset), value);
    cache->setDaily("proj-1", "scroll_depth", localKey(offset), value * 10);
  }
  const Query yesterday = query("sessions", QueryKind::total, "yesterday");
  const Query week = query("sessions", QueryKind::total, "7d");
  const Query depth = query("scroll_depth", QueryKind::total, "7d");
  const Query daily = query("sessions", QueryKind::series, "7d");
  const Query month = query("users", QueryKind::total, "28d");
  const auto answers = fetch({sessions, yesterday, week, depth, daily, month});

  EXPECT_EQ(answers.at(sessions.key()).value, 10);
  EXPECT_EQ(answers.at(sessions.key()).previous, 4);
  EXPECT_EQ(answers.at(yesterday.key()).value, 10);
  EXPECT_EQ(answers.at(yesterday.key()).previous, 2);
  EXPECT_EQ(answers.at(week.key()).value, 17);  // today's snapshot, 10, was just written
  EXPECT_EQ(answers.at(week.key()).note, "from 4 daily snapshots kept on this computer");
  EXPECT_EQ(answers.at(week.key()).previous, std::nullopt);
  EXPECT_EQ(answers.at(depth.key()).value, (60 + 40 + 20 + 10) / 4.0);
  const auto& points = *answers.at(daily.key()).series;
  // Only the days with a snapshot are drawn: no zeros for the days before or between them.
  EXPECT_EQ(points, (std::vector<Point>{{.t = localDay(-5), .v = 1},
                                        {.t = localDay(-2), .v = 2},
                                        {.t = localDay(-1), .v = 4},
                                        {.t = localDay(0), .v = 10}}));
  EXPECT_EQ(answers.at(daily.key()).status, "ok");
  EXPECT_EQ(answers.at(month.key()).status, "ok");
  EXPECT_EQ(answers.at(month.key()).value, 0);  // the reply's Traffic block gave no users: 0 that day

  EXPECT_EQ(cache->daily("proj-1", "sessions", localKey(0), localKey(0)),
            (std::vector<Cache::DayValue>{{.day = localKey(0), .value = 10}}));
  EXPECT_TRUE(fake().requests().empty());
}

// A week's figure adds up (or averages) the day snapshots kept here: kept on only some of its days,
// or set against a week before kept on only some of its, it has no figure to compare with.
TEST_F(ClarityFetchTest, OnlyWeeksKeptOnEveryDayCompare) {
  struct Case {
    const char* name;
    std::string metric;
    int keptFrom;             // snapshots stored from day T + keptFrom through T - 1,
    std::vector<int> before;  // and on these days of the week before
    QueryResult expected;
  };
  const auto result = [](QueryResult fields) {
    fields.asOf = afternoon() - 60;
    fields.dataDate = localKey(0);
    return fields;
  };
  const auto note = [](int kept) {
    return "from " + std::to_string(kept) + " daily snapshots kept on this computer";
  };
  const std::vector<int> wholeWeekBefore{-13, -12, -11, -10, -9, -8, -7};
  const std::vector<int> endOfWeekBefore{-9, -8, -7};
  const std::vector<Case> cases{
      {"the week kept on four days", "sessions", -3, wholeWeekBefore,
       result({.status = "ok", .value = 40, .unit = MetricUnit::count, .note = note(4)})},
      {"the week before kept on three days", "sessions", -6, endOfWeekBefore,
       result({.status = "ok", .value = 70, .unit = MetricUnit::count, .note = note(7)})},
      {"a figure the week never kept", "rage_clicks", 0, wholeWeekBefore,
       result({.status = "empty", .unit = MetricUnit::percent, .note = note(0)})},
      {"both weeks kept on every day", "sessions", -6, wholeWeekBefore,
       result({.status = "ok", .value = 70, .previous = 70, .unit = MetricUnit::count, .note = note(7)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache->wipe();
    store(reply(10), afternoon() - 60);
    std::vector<int> days = c.before;
    for (int day = c.keptFrom; day < 0; ++day) days.push_back(day);
    for (int day : days) cache->setDaily("proj-1", c.metric, localKey(day), 10);
    const Query week = query(c.metric, QueryKind::total, "7d");
    const QueryResult answer = fetch({week}).at(week.key());
    EXPECT_EQ(answer, c.expected) << answer.toJson().dump();
  }
}

TEST_F(ClarityFetchTest, FiguresTheReplyLacksAreEmpty) {
  store(Json::array({{{"metricName", "ScrollDepth"}, {"information", {{{"averageScrollDepth", 5}}}}}}),
        afternoon() - 60);
  const Query users = query("users", QueryKind::total, "today");
  const Query week = query("users", QueryKind::total, "7d");
  const Query series = query("users", QueryKind::series, "7d");
  const Query bare = query("sessions", QueryKind::list, "7d");
  const Query other = query("pageviews", QueryKind::list, "90d", "pages");
  const Query bounce = query("bounce_rate", QueryKind::total);
  const Query live = query("sessions", QueryKind::realtime);
  const auto answers = fetch({users, week, series, bare, other, bounce, live});
  EXPECT_EQ(answers.at(users.key()).status, "empty");
  EXPECT_EQ(answers.at(week.key()).status, "empty");
  EXPECT_EQ(answers.at(week.key()).note, "from 0 daily snapshots kept on this computer");
  EXPECT_EQ(answers.at(series.key()).status, "ok");
  EXPECT_EQ(answers.at(series.key()).value, std::nullopt);
  EXPECT_EQ(answers.at(bare.key()).status, "empty");
  EXPECT_EQ(answers.at(bare.key()).rows, std::vector<Row>{});
  EXPECT_EQ(answers.at(other.key()).error, kUnoffered);
  EXPECT_EQ(answers.at(bounce.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_EQ(answers.at(live.key()).error, kUnoffered);
}

TEST_F(ClarityFetchTest, NoTokenOrNoUsableReplyFails) {
  const MorviError missing = thrownError([&] { fetch({sessions}, {}); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Clarity token is missing. Connect the project again.");

  store(Json{{"not", "a list"}}, afternoon() - 60);
  const MorviError broken = thrownError([&] { fetch({sessions}); });
  EXPECT_EQ(broken.kind(), Kind::provider);
  EXPECT_EQ(broken.message(), "Clarity has not returned any data yet.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::clarity_test
