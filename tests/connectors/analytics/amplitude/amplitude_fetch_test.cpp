#include <gtest/gtest.h>

#include "connectors/analytics/amplitude/amplitude_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::amplitude_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kAmplitudeHost = "amplitude.com";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kAll = "%7B%22event_type%22%3A%22_all%22%7D";
constexpr const char* kActive = "%7B%22event_type%22%3A%22_active%22%7D";

class AmplitudeFetchTest : public AnalyticsConnectorTest {
 protected:
  AmplitudeFetchTest()
      : AnalyticsConnectorTest("src-amp", Provider::amplitude, {{"key", "key1"}, {"secret", "secret1"}},
                               "proj-a") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("project"), queries, at({{"region", ""}}));
  }

  // A daily reply: the day keys of the offsets paired with the values.
  static FakeReply days(const std::vector<int>& offsets, const Json& values) {
    Json keys = Json::array();
    for (int offset : offsets) keys.push_back(localKey(offset));
    return FakeReply::json({{"data", {{"xValues", keys}, {"series", Json::array({values})}}}});
  }

  static FakeReply unique(const Json& value) {
    return FakeReply::json(
        {{"data", {{"seriesCollapsed", Json::array({Json::array({{{"value", value}}})})}}}});
  }

  AmplitudeConnector connector;
};

TEST_F(AmplitudeFetchTest, AddedMetricsShareOneDailyRequestEach) {
  fake().reply("GET", kAmplitudeHost, "/api/2/users", days({0, -1, -8, -9}, {3, "2", 10, nullptr}));
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", days({-1}, {7}));
  const Query newTotal = query("new_users", QueryKind::total);
  const Query newSeries = query("new_users", QueryKind::series, "30d");
  const Query eventsTotal = query("events", QueryKind::total, "today", "events");
  const auto results = fetch({newTotal, newSeries, eventsTotal});

  EXPECT_EQ(results.at(newTotal.key()).value, 5);
  EXPECT_EQ(results.at(newTotal.key()).previous, 10);
  EXPECT_EQ(results.at(newSeries.key()).series->size(), 30u);
  EXPECT_EQ(results.at(eventsTotal.key()).value, 0);
  EXPECT_EQ(results.at(eventsTotal.key()).previous, 7);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "start=" + compactKey(-29) + "&end=" + compactKey(0) + "&m=new&i=1");
  EXPECT_EQ(sent[1].query,
            "start=" + compactKey(-1) + "&end=" + compactKey(0) + "&e=" + kAll + "&m=totals&i=1");
  EXPECT_EQ(sent[1].header("authorization"), "Basic a2V5MTpzZWNyZXQx");
}

TEST_F(AmplitudeFetchTest, DailyReadsPairedDaysOnly) {
  Json keys = {localKey(-1), localKey(-2) + "T23:30:00Z", "not a day", localKey(-3), localKey(-4)};
  fake().reply("GET", kAmplitudeHost, "/api/2/users",
               FakeReply::json({{"data", {{"xValues", keys}, {"series", {{1, 2, 3, 4}}}}}}));
  const Query series = query("new_users", QueryKind::series);
  const QueryResult result = fetch({series}).at(series.key());
  // 23:30 UTC is 01:30 the next day in Berlin: it replaces day -1; day -4 has no value paired.
  EXPECT_EQ(result.series->at(5).v, 2);
  EXPECT_EQ(result.series->at(3).v, 4);
  EXPECT_EQ(result.series->at(2).v, 0);
  EXPECT_EQ(result.value, 6);
}

TEST_F(AmplitudeFetchTest, AveragedMetricsUseDaysWithData) {
  fake().reply("GET", kAmplitudeHost, "/api/2/sessions/average",
               days({0, -1, -2, -3, -8}, {30, 0, 60, 90, 10}));
  fake().reply("GET", kAmplitudeHost, "/api/2/sessions/peruser", days({-1}, {0}));
  const Query week = query("visit_duration", QueryKind::total);
  const Query today = query("visit_duration", QueryKind::total, "today");
  const Query series = query("visit_duration", QueryKind::series);
  const Query perUser = query("sessions_per_user", QueryKind::total);
  const auto results = fetch({week, today, series, perUser});
  EXPECT_EQ(results.at(week.key()), (QueryResult{.status = "ok",
                                                 .value = 60,
                                                 .previous = 10,
                                                 .unit = MetricUnit::duration,
                                                 .asOf = afternoon(),
                                                 .note = "daily average"}));
  EXPECT_EQ(results.at(today.key()).value, 30);
  EXPECT_FALSE(results.at(today.key()).note.has_value());
  EXPECT_FALSE(results.at(today.key()).previous.has_value());
  EXPECT_FALSE(results.at(series.key()).value.has_value());
  EXPECT_EQ(results.at(perUser.key()).status, "empty");
  EXPECT_EQ(results.at(perUser.key()).unit, MetricUnit::count);
  EXPECT_EQ(sentTo("/api/2/sessions/average")[0].query, "start=" + compactKey(-13) + "&end=" + compactKey(0));
}

TEST_F(AmplitudeFetchTest, ActiveUsersByDayAndUniqueOverWindows) {
  fake().reply("GET", kAmplitudeHost, "/api/2/users", days({0, -1}, {12, 9}));
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", unique(300));    // "30d" current
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", unique("280"));  // "30d" previous
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation",
               FakeReply::json({{"data", Json::object()}}));  // "7d"
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", FakeReply::json(Json::object()));
  const Query today = query("visitors", QueryKind::total, "today");
  const Query week = query("visitors", QueryKind::total, "7d");
  const Query weekAgain = query("visitors", QueryKind::total, "7d", "events");
  const Query month = query("visitors", QueryKind::total, "30d");
  const Query series = query("visitors", QueryKind::series, "7d");
  const auto results = fetch({week, today, series, weekAgain, month});

  EXPECT_EQ(results.at(today.key()).value, 12);
  EXPECT_EQ(results.at(today.key()).previous, 9);
  EXPECT_EQ(results.at(month.key()).value, 300);
  EXPECT_EQ(results.at(month.key()).previous, 280);
  EXPECT_EQ(results.at(week.key()).value, 0);
  EXPECT_FALSE(results.at(week.key()).previous.has_value());
  EXPECT_EQ(results.at(weekAgain.key()), results.at(week.key()));
  EXPECT_FALSE(results.at(series.key()).value.has_value());

  const auto segments = sentTo("/api/2/events/segmentation");
  ASSERT_EQ(segments.size(), 4u);
  const std::string head = std::string("e=") + kActive + "&m=uniques&i=1&start=";
  EXPECT_EQ(segments[0].query, head + compactKey(-29) + "&end=" + compactKey(0));
  EXPECT_EQ(segments[1].query, head + compactKey(-59) + "&end=" + compactKey(-30));
  EXPECT_EQ(segments[2].query, head + compactKey(-6) + "&end=" + compactKey(0));
  EXPECT_EQ(segments[3].query, head + compactKey(-13) + "&end=" + compactKey(-7));
  EXPECT_EQ(sentTo("/api/2/users")[0].query,
            "start=" + compactKey(-59) + "&end=" + compactKey(0) + "&m=active&i=1");
}

TEST_F(AmplitudeFetchTest, TopEventsOfTheWeek) {
  Json data = Json::array();
  for (int i = 1; i <= 15; ++i) data.push_back({{"display", "e" + std::to_string(i)}, {"totals", i}});
  data.push_back({{"value", "raw"}, {"totals", "15"}});
  data.push_back({{"display", "gone"}, {"totals", 99}, {"deleted", true}});
  data.push_back({{"display", "hidden"}, {"totals", 98}, {"hidden", true}});
  data.push_back({{"display", "shown"}, {"totals", 97}, {"hidden", "true"}});
  data.push_back({{"totals", 96}});
  data.push_back({{"display", "no totals"}});
  fake().reply("GET", kAmplitudeHost, "/api/2/events/list", FakeReply::json({{"data", data}}));
  const Query list = query("events", QueryKind::list, "28d", "events");
  const Query noDimension = query("events", QueryKind::list);
  const auto results = fetch({list, noDimension});
  const QueryResult& top = results.at(list.key());
  ASSERT_EQ(top.rows->size(), 12u);
  EXPECT_EQ(top.rows->at(0).label, "shown");
  EXPECT_EQ(top.rows->at(1).label, "");
  EXPECT_EQ(top.rows->at(2).label, "e15");
  EXPECT_EQ(top.rows->at(3).label, "raw");
  EXPECT_EQ(top.note, "this week");
  EXPECT_EQ(results.at(noDimension.key()).error, kUnoffered);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(AmplitudeFetchTest, ARefusedRequestFailsOnlyTheQueriesItServes) {
  // The Dashboard REST API's 400 to a request it will not run
  // (https://community.amplitude.com/data-instrumentation-57/common-api-error-codes-215), in
  // Amplitude's error body of "code" and "error".
  const auto refused = [](const std::string& reason) {
    return FakeReply::json({{"code", 400}, {"error", reason}}, 400);
  };
  fake().reply("GET", kAmplitudeHost, "/api/2/users", refused("Invalid m parameter"));
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", days({0, -1}, {4, 6}));
  fake().reply("GET", kAmplitudeHost, "/api/2/users", days({0, -1}, {3, 2}));
  fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", refused("Invalid e parameter"));
  fake().reply("GET", kAmplitudeHost, "/api/2/events/list",
               FakeReply::json({{"data", {{{"display", "Signup"}, {"totals", 12}}}}}));
  const Query newUsers = query("new_users", QueryKind::total, "today");
  const Query events = query("events", QueryKind::total, "today");
  const Query activeWeek = query("visitors", QueryKind::total, "7d");
  const Query activeDays = query("visitors", QueryKind::series, "7d");
  const Query top = query("events", QueryKind::list, "7d", "events");
  const auto results = fetch({newUsers, events, activeWeek, activeDays, top});

  const auto failed = [](const std::string& reason) {
    return QueryResult::failed("Amplitude answered 400: " + reason, MetricUnit::count, afternoon());
  };
  EXPECT_EQ(results.at(newUsers.key()), failed("Invalid m parameter"));
  EXPECT_EQ(results.at(activeWeek.key()), failed("Invalid e parameter"));
  EXPECT_EQ(results.at(events.key()).value, 4);
  EXPECT_EQ(results.at(events.key()).previous, 6);
  EXPECT_EQ(results.at(activeDays.key()).series->back().v, 3);
  EXPECT_EQ(*results.at(top.key()).rows, (std::vector<Row>{{.label = "Signup", .value = 12}}));
  EXPECT_EQ(fake().requests().size(), 5u);
}

TEST_F(AmplitudeFetchTest, OtherFailuresEndTheWholeFetch) {
  FetchContext noSecret = at();
  noSecret.secrets = {{"key", "key1"}};
  const MorviError missing = thrownError([&] { connector.fetch(project("project"), {}, noSecret); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Amplitude keys are missing.");
  EXPECT_TRUE(fetch({}).empty());

  const auto live = fetch({query("visitors", QueryKind::realtime)});
  EXPECT_EQ(live.begin()->second.error, kUnoffered);
  EXPECT_TRUE(fake().requests().empty());

  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {FakeReply::rateLimited("5"), Kind::rateLimited, "Amplitude is rate limiting requests."},
      {FakeReply::json({{"data", Json::array()}}), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::json({{"data", {{"xValues", "x"}, {"series", Json::array()}}}}), Kind::provider,
       "The provider sent an unexpected reply."},
      {FakeReply::json({{"data", {{"xValues", Json::array()}, {"series", {1}}}}}), Kind::provider,
       "The provider sent an unexpected reply."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kAmplitudeHost, "/api/2/users", days({0}, {1}));
    fake().reply("GET", kAmplitudeHost, "/api/2/events/segmentation", days({0}, {1}));
    fake().reply("GET", kAmplitudeHost, "/api/2/sessions/average", c.reply);
    const MorviError error = thrownError([&] {
      fetch({query("new_users", QueryKind::total), query("events", QueryKind::total),
             query("visit_duration", QueryKind::total)});
    });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(fake().requests().size(), 3u);
  }
}

}  // namespace morvi::amplitude_test
