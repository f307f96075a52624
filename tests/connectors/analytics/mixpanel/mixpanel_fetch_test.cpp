#include <gtest/gtest.h>

#include "connectors/analytics/mixpanel/mixpanel_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::mixpanel_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kMixpanelHost = "mixpanel.com";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

class MixpanelFetchTest : public AnalyticsConnectorTest {
 protected:
  MixpanelFetchTest()
      : AnalyticsConnectorTest("src-mp", Provider::mixpanel, {{"username", "svc.user"}, {"secret", "s3cret"}},
                               "proj-1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           StringMap meta = {{"region", ""}}) {
    return connector.fetch(project("1234567"), queries, at(std::move(meta)));
  }

  static void replyNames(const Json& names) {
    fake().reply("GET", kMixpanelHost, "/api/query/events/names", FakeReply::json(names));
  }
  static void replyDaily(const Json& values) {
    fake().reply("GET", kMixpanelHost, "/api/query/events",
                 FakeReply::json({{"data", {{"values", values}}}}));
  }

  MixpanelConnector connector;
};

TEST_F(MixpanelFetchTest, EventTotalsSeriesAndTopListFromOneDailyRequest) {
  replyNames({"Signup", "Login", "Buy"});
  replyDaily({{"Signup", {{localKey(0), 2}, {localKey(-1), "3"}, {localKey(-8), 5}}},
              {"Login", {{localKey(0), 4}, {localKey(-1), 1}, {localKey(-2), "x"}}},
              {"Buy", {{localKey(-1), 4}}},
              {"Broken", Json::array({1, 2})}});
  const Query total = query("events", QueryKind::total);
  const Query series = query("events", QueryKind::series, "yesterday");
  const Query list = query("events", QueryKind::list, "yesterday", "events");
  const auto results = fetch({total, series, list});

  const QueryResult& t = results.at(total.key());
  EXPECT_EQ(t.status, "ok");
  EXPECT_EQ(t.value, 14);
  EXPECT_EQ(t.previous, 5);
  EXPECT_FALSE(t.note.has_value());
  EXPECT_EQ(results.at(series.key()).value, 8);
  // Signup and Buy tie at 4 and come in name order, not in the reply's order.
  EXPECT_EQ(results.at(list.key()).rows, (std::vector<Row>{{.label = "Buy", .value = 4},
                                                           {.label = "Signup", .value = 3},
                                                           {.label = "Login", .value = 1}}));

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].path, "/api/query/events");
  EXPECT_EQ(sent[1].query,
            "project_id=1234567&event=%5B%22Signup%22%2C%22Login%22%2C%22Buy%22%5D&type=general"
            "&unit=day&from_date=" +
                localKey(-13) + "&to_date=" + localKey(0));
}

TEST_F(MixpanelFetchTest, EqualEventCountsAlwaysListAlphabetically) {
  for (const Json& order : {Json{{"b", {{localKey(0), 2}}}, {"a", {{localKey(0), 2}}}},
                            Json{{"a", {{localKey(0), 2}}}, {"b", {{localKey(0), 2}}}}}) {
    fake().reset();
    replyNames({"b", "a"});
    replyDaily(order);
    const Query list = query("events", QueryKind::list, "today", "events");
    EXPECT_EQ(fetch({list}).at(list.key()).rows,
              (std::vector<Row>{{.label = "a", .value = 2}, {.label = "b", .value = 2}}));
  }
}

TEST_F(MixpanelFetchTest, TwentyNamesNoteTheTopEvents) {
  Json names = Json::array();
  for (int i = 0; i < 20; ++i) names.push_back("e" + std::to_string(i));
  replyNames(names);
  replyDaily(Json::object());
  const Query total = query("events", QueryKind::total);
  const Query list = query("events", QueryKind::list, "7d", "events");
  const auto results = fetch({total, list});
  EXPECT_EQ(results.at(total.key()).note, "top 20 events");
  EXPECT_FALSE(results.at(list.key()).note.has_value());
  EXPECT_EQ(results.at(list.key()).status, "empty");
}

TEST_F(MixpanelFetchTest, UniqueUsersOfOneDayAndOfLongerRanges) {
  replyNames({"Signup"});
  replyDaily({{"Login", {{localKey(0), 7}, {localKey(-1), 5}}}});
  // Ranges go in text order, "28d" before "7d"; the 28-day reply keys its periods otherwise.
  fake().reply("GET", kMixpanelHost, "/api/query/segmentation",
               FakeReply::json({{"data", {{"values", {{"Login", {{"p1", 8}, {"p2", 9}}}}}}}}));
  fake().reply(
      "GET", kMixpanelHost, "/api/query/segmentation",
      FakeReply::json({{"data", {{"values", {{"Login", {{localKey(-13), 30}, {localKey(-6), 40}}}}}}}}));
  const Query today = query("visitors", QueryKind::total, "today");
  const Query week = query("visitors", QueryKind::total, "7d");
  const Query weekAgain = query("visitors", QueryKind::total, "7d", "events");
  const Query month = query("visitors", QueryKind::total, "28d");
  const Query series = query("visitors", QueryKind::series, "7d");
  const auto results = fetch({today, week, weekAgain, month, series}, {{"event", " Login\t"}});

  const std::string label = "users who did Login";
  EXPECT_EQ(results.at(today.key()), (QueryResult{.status = "ok",
                                                  .value = 7,
                                                  .previous = 5,
                                                  .unit = MetricUnit::count,
                                                  .asOf = afternoon(),
                                                  .note = label}));
  EXPECT_EQ(results.at(month.key()).value, 9);
  EXPECT_EQ(results.at(month.key()).previous, 8);
  EXPECT_EQ(results.at(week.key()).value, 40);
  EXPECT_EQ(results.at(week.key()).previous, 30);
  EXPECT_EQ(results.at(weekAgain.key()), results.at(week.key()));
  EXPECT_FALSE(results.at(series.key()).value.has_value());
  EXPECT_EQ(results.at(series.key()).note, label);

  const auto segments = sentTo("/api/query/segmentation");
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].query, "project_id=1234567&event=Login&type=unique&interval=28&from_date=" +
                                   localKey(-55) + "&to_date=" + localKey(0));
  EXPECT_EQ(segments[1].query, "project_id=1234567&event=Login&type=unique&interval=7&from_date=" +
                                   localKey(-13) + "&to_date=" + localKey(0));
  EXPECT_EQ(sentTo("/api/query/events")[0].query.substr(0, 48),
            "project_id=1234567&event=%5B%22Login%22%5D&type=");
}

TEST_F(MixpanelFetchTest, NoEventsAnswersEmptyWithoutRequests) {
  replyNames(Json::array());
  const Query visitors = query("visitors", QueryKind::total);
  const Query total = query("events", QueryKind::total);
  const Query series = query("events", QueryKind::series);
  const auto results = fetch({visitors, total, series, query("events", QueryKind::realtime)});
  EXPECT_EQ(results.at(visitors.key()).status, "empty");
  EXPECT_FALSE(results.at(visitors.key()).note.has_value());
  EXPECT_EQ(results.at(total.key()).value, 0);
  EXPECT_EQ(results.at(total.key()).previous, 0);
  EXPECT_EQ(results.at(series.key()).status, "empty");
  EXPECT_EQ(results.at(query("events", QueryKind::realtime).key()).error, kUnoffered);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(MixpanelFetchTest, NamesAreReadOnceADay) {
  const std::string key = "mixpanel:names:proj-1";
  struct Case {
    std::optional<std::string> row;
    bool asks;
  };
  const std::vector<Case> cases{{std::nullopt, true},
                                {localKey(-1) + "|[\"Old\"]", true},
                                {localKey(0) + "|{\"a\":1}", true},
                                {localKey(0) + "|[\"Cached\"]", false}};
  for (const Case& c : cases) {
    fake().reset();
    cache->setKV(key, c.row);
    replyNames({"Fresh"});
    replyDaily(Json::object());
    fetch({query("events", QueryKind::total)});
    EXPECT_EQ(sentTo("/api/query/events/names").size(), c.asks ? 1u : 0u) << c.row.value_or("(none)");
    EXPECT_EQ(cache->kv(key), c.asks ? localKey(0) + "|[\"Fresh\"]" : *c.row);
  }

  // The next day the row of today is stale.
  fake().reset();
  replyNames({"Next"});
  replyDaily(Json::object());
  connector.fetch(project("1234567"), {query("events", QueryKind::total)}, at({}, afternoon() + 86400));
  EXPECT_EQ(sentTo("/api/query/events/names").size(), 1u);
  EXPECT_EQ(cache->kv(key), localKey(1) + "|[\"Next\"]");
}

TEST_F(MixpanelFetchTest, ARefusedRequestFailsOnlyTheQueriesItServes) {
  // The Query API's refusal of one request (https://docs.mixpanel.com/troubleshooting/errors: 400
  // Bad Request): the {"request", "error"} body its endpoints answer failures with.
  const auto refused = [](const std::string& path, const std::string& reason) {
    return FakeReply::json({{"request", "/api/query" + path}, {"error", reason}}, 400);
  };
  replyNames({"Login"});
  fake().reply("GET", kMixpanelHost, "/api/query/events", refused("/events", "invalid to_date"));
  replyDaily({{"Login", {{localKey(0), 7}, {localKey(-1), 5}}}});
  fake().reply("GET", kMixpanelHost, "/api/query/segmentation",
               refused("/segmentation", "interval must be between 1 and 25"));
  fake().reply(
      "GET", kMixpanelHost, "/api/query/segmentation",
      FakeReply::json({{"data", {{"values", {{"Login", {{localKey(-13), 30}, {localKey(-6), 40}}}}}}}}));
  const Query events = query("events", QueryKind::total);
  const Query eventList = query("events", QueryKind::list, "7d", "events");
  const Query today = query("visitors", QueryKind::total, "today");
  const Query week = query("visitors", QueryKind::total, "7d");
  const Query month = query("visitors", QueryKind::total, "28d");
  const auto results = fetch({events, eventList, today, week, month}, {{"event", "Login"}});

  const auto failed = [](const std::string& reason) {
    return QueryResult::failed("Mixpanel answered 400: " + reason, MetricUnit::count, afternoon());
  };
  EXPECT_EQ(results.at(events.key()), failed("invalid to_date"));
  EXPECT_EQ(results.at(eventList.key()), failed("invalid to_date"));
  EXPECT_EQ(results.at(month.key()), failed("interval must be between 1 and 25"));
  EXPECT_EQ(results.at(today.key()).value, 7);
  EXPECT_EQ(results.at(week.key()).value, 40);
  EXPECT_EQ(results.at(week.key()).previous, 30);

  // Every query hangs on the names, so their refusal fails them all; no other request is made.
  fake().reset();
  cache->setKV("mixpanel:names:proj-1", "");
  fake().reply("GET", kMixpanelHost, "/api/query/events/names", refused("/events/names", "invalid type"));
  const Query live = query("events", QueryKind::realtime);
  const auto unnamed = fetch({events, today, live});
  EXPECT_EQ(unnamed.at(events.key()), failed("invalid type"));
  EXPECT_EQ(unnamed.at(today.key()), failed("invalid type"));
  EXPECT_EQ(unnamed.at(live.key()).error, kUnoffered);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(MixpanelFetchTest, OtherFailuresEndTheWholeFetch) {
  const MorviError missing = thrownError([&] {
    connector.fetch(project("1"), {query("events", QueryKind::realtime)}, [&] {
      FetchContext ctx = at();
      ctx.secrets.erase("secret");
      return ctx;
    }());
  });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Mixpanel service account is missing.");

  const auto unsupported = fetch({query("events", QueryKind::realtime), query("events", QueryKind::list)});
  for (const auto& [key, result] : unsupported) EXPECT_EQ(result.error, kUnoffered);
  EXPECT_TRUE(fake().requests().empty());

  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {FakeReply::rateLimited("12"), Kind::rateLimited, "Mixpanel is rate limiting requests."},
      {FakeReply::text("oops"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::json({{"data", {{"values", {{"Login", Json::array()}}}}}}), Kind::provider,
       "The provider sent an unexpected reply."},
  };
  for (const Case& c : cases) {
    fake().reset();
    cache->setKV("mixpanel:names:proj-1", localKey(0) + "|[\"Login\"]");
    replyDaily({{"Login", {{localKey(0), 1}}}});
    replyDaily({{"Login", {{localKey(0), 1}}}});
    fake().reply("GET", kMixpanelHost, "/api/query/segmentation", c.reply);
    const MorviError error = thrownError([&] {
      fetch({query("events", QueryKind::total), query("visitors", QueryKind::total, "7d")});
    });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace morvi::mixpanel_test
