#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_fixture.h"
#include "connectors/shared/internet_time.h"
#include "core/engine/answer_check.h"

namespace morvi::kit_test {

using namespace morvi::test;

constexpr const char* kGrowthPath = "/v4/account/growth_stats";
constexpr const char* kLoading = "Older days are still loading, 20 more each refresh.";

class KitFetchTest : public KitTest {
 protected:
  std::vector<std::string> growthQueries() const {
    std::vector<std::string> seen;
    for (const auto& request : sentTo(kGrowthPath)) seen.push_back(request.query);
    return seen;
  }
  Json ledger() const { return EmailKit::loadJSON(*cache, "kit:growth:prj_kit").value_or(Json()); }
};

TEST_F(KitFetchTest, KeyFirstThenOnlyWhatTheCatalogueOffers) {
  FetchContext keyless = context();
  keyless.secrets.clear();
  const MorviError missing = thrownError([&] { connector.fetch(project("account"), {}, keyless); });
  EXPECT_EQ(missing.kind(), MorviError::Kind::auth);
  EXPECT_EQ(missing.message(), "The Kit key is missing.");

  EXPECT_TRUE(fetch({}).empty());
  const std::vector<Query> refused{
      query("subscribers", QueryKind::series), query("open_rate", QueryKind::list, "7d", "broadcasts"),
      query("new_subscribers", QueryKind::list, "7d", "broadcasts"), query("opens", QueryKind::realtime)};
  const auto results = fetch(refused);
  EXPECT_EQ(results.size(), 4u);
  for (const auto& [key, result] : results) {
    EXPECT_EQ(result.status, "error");
    EXPECT_EQ(result.error, "This source does not offer that metric in this shape.");
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(KitFetchTest, GrowthTotalsReadEachWindowOnce) {
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(30, 5, 24)));
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(20, 8)));
  const Query gained = query("new_subscribers", QueryKind::total);
  const Query lost = query("unsubscribes", QueryKind::total);
  const Query net = query("net_subscribers", QueryKind::total);
  const auto results = fetch({gained, lost, net, gained});
  EXPECT_EQ(growthQueries(), (std::vector<std::string>{growthQuery(-6, 0), growthQuery(-13, -7)}));
  EXPECT_EQ(results.size(), 3u);
  EXPECT_EQ(results.at(gained.key()).value, 30);
  EXPECT_EQ(results.at(gained.key()).previous, 20);
  EXPECT_EQ(results.at(lost.key()).value, 5);
  EXPECT_EQ(results.at(net.key()).value, 24);
  EXPECT_EQ(results.at(net.key()).previous, 12);
  EXPECT_EQ(results.at(net.key()).asOf, berlinCalendar().at(0, 14));

  fake().reset();
  fake().replyAlways("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(1, 0)));
  fetch({query("new_subscribers", QueryKind::total, "yesterday")});
  EXPECT_EQ(growthQueries(), (std::vector<std::string>{growthQuery(-1, -1), growthQuery(-2, -2)}));
}

TEST_F(KitFetchTest, SeriesFillTheLedgerTwentyDaysACall) {
  fake().replyAlways("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(5, 2, 4)));
  const Query week = query("net_subscribers", QueryKind::series);
  auto results = fetch({week});
  EXPECT_EQ(growthQueries().size(), 7u);
  EXPECT_EQ(growthQueries()[0], growthQuery(0, 0));
  EXPECT_EQ(growthQueries()[6], growthQuery(-6, -6));
  EXPECT_EQ(ledger().size(), 6u);
  EXPECT_FALSE(ledger().contains(berlinCalendar().key(0)));
  EXPECT_EQ(ledger()[berlinCalendar().key(-1)], Json::array({5, 2}));
  EXPECT_EQ(results.at(week.key()).value, 21);  // 3 a day: new minus cancelled, not Kit's net
  EXPECT_FALSE(results.at(week.key()).note);

  // A 90-day series shares the walk; only the answer with days still loading carries the note.
  fake().reset();
  fake().replyAlways("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(5, 2, 4)));
  const Query quarter = query("new_subscribers", QueryKind::series, "90d");
  results = fetch({week, quarter});
  EXPECT_EQ(growthQueries().size(), 20u);
  EXPECT_EQ(growthQueries()[1], growthQuery(-7, -7));  // today again, then the first day missing
  EXPECT_EQ(ledger().size(), 25u);
  EXPECT_FALSE(results.at(week.key()).note);
  EXPECT_EQ(results.at(quarter.key()).note, kLoading);
}

TEST_F(KitFetchTest, LedgerDropsBadAndOldDaysAndNeverStoresNonFiniteCounts) {
  Json stored{{berlinCalendar().key(-1), {14, 2, 5}},
              {berlinCalendar().key(-2), {1, 1}},
              {berlinCalendar().key(-250), {3, 3}}};
  EmailKit::saveJSON(*cache, "kit:growth:prj_kit", stored);
  // Kit's two wider windows differ by more than a double holds.
  cache->setKV("kit:oneday", "0");
  fake().replyAlways("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(1e308, -1e308)));
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(1, 0)));
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(0, 0)));
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(1e308, 0)));
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(-1e308, 0)));
  fetch({query("new_subscribers", QueryKind::series, "today"),
         query("new_subscribers", QueryKind::series, "7d")});
  const Json saved = ledger();
  EXPECT_FALSE(saved.contains(berlinCalendar().key(-250)));
  EXPECT_EQ(saved[berlinCalendar().key(-2)], Json::array({1, 1}));
  EXPECT_EQ(saved[berlinCalendar().key(-1)],
            Json::array({0, 0}));  // re-read: the overflowing difference counts 0
  EXPECT_EQ(saved.size(), 6u);
}

TEST_F(KitFetchTest, SubscribersComeFromTheListTotal) {
  fake().reply("GET", kKitHost, "/v4/subscribers",
               FakeReply::json({{"pagination", {{"total_count", 1234}}}}));
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(40, 6, 34)));
  const Query subscribers = query("subscribers", QueryKind::total, "30d");
  const auto results = fetch({subscribers});
  EXPECT_EQ(results.at(subscribers.key()).value, 1234);
  EXPECT_EQ(results.at(subscribers.key()).previous, 1200);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v4/subscribers?per_page=1&include_total_count=true",
                                                 std::string(kGrowthPath) + "?" + growthQuery(-29, 0)}));
  EXPECT_EQ(cache->daily("prj_kit", "subscribers", berlinCalendar().key(0), berlinCalendar().key(0)),
            (std::vector<Cache::DayValue>{{berlinCalendar().key(0), 1234}}));
}

// An import of 3,000 then cleaned down (bounces, deletions Kit does not count as cancellations)
// leaves 2,400 subscribers after a net gain of 3,000: the month did not start at -600.
TEST_F(KitFetchTest, ACleanUpLeavesOutAStartBelowZeroAndSaysSo) {
  // https://developers.kit.com/api-reference/subscribers/list-subscribers (trimmed), with the total
  // count that include_total_count adds.
  fake().reply("GET", kKitHost, "/v4/subscribers", FakeReply::json(Json::parse(R"({
    "subscribers": [{"id": 16479, "first_name": "Alice", "email_address": "alice@convertkit.dev",
                     "state": "active", "created_at": "2023-01-27T11:43:55Z", "fields": {"category": "One"}}],
    "pagination": {"has_previous_page": false, "has_next_page": true, "start_cursor": "WzE2NDc5XQ==",
                   "end_cursor": "WzE2NDc5XQ==", "per_page": 1, "total_count": 2400}})")));
  // https://developers.kit.com/api-reference/accounts/get-growth-stats, its fields set to the month.
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::json(Json::parse(R"({
    "stats": {"cancellations": 400, "net_new_subscribers": 3000, "new_subscribers": 3400,
              "subscribers": 2400, "starting": "2023-02-10T00:00:00-05:00",
              "ending": "2023-03-11T23:59:59-05:00"}})")));
  const Query subscribers = query("subscribers", QueryKind::total, "30d");
  const QueryResult answer = fetch({subscribers}).at(subscribers.key());
  EXPECT_EQ(answer.status, "ok");
  EXPECT_EQ(answer.value, 2400);
  EXPECT_EQ(answer.previous, std::nullopt);
  EXPECT_EQ(
      answer.note,
      "Kit reports a change over this period larger than the count itself, so the count before it is not "
      "shown.");
  EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "subscribers"), answer);
}

TEST_F(KitFetchTest, SubscriberFallbackAndItsFailure) {
  const Query subscribers = query("subscribers", QueryKind::total, "today");
  fake().reply("GET", kKitHost, "/v4/subscribers", FakeReply::json(Json::object()));
  fake().replyAlways("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(3, 1, 2, 700)));
  EXPECT_EQ(fetch({subscribers}).at(subscribers.key()).value, 700);
  EXPECT_EQ(growthQueries(),
            (std::vector<std::string>{growthQuery(0, 0)}));  // shared by the fallback and the window

  fake().reset();
  fake().reply("GET", kKitHost, "/v4/subscribers", FakeReply::json(Json::object()));
  fake().replyAlways("GET", kKitHost, kGrowthPath, FakeReply::json(growthReply(3, 1)));
  fake().reply("GET", kKitHost, "/v4/broadcasts", FakeReply::json({{"broadcasts", Json::array()}}));
  const Query opens = query("opens", QueryKind::total);
  const auto results = fetch({subscribers, opens});
  EXPECT_EQ(results.at(subscribers.key()).error, "Kit did not return a subscriber count.");
  EXPECT_EQ(results.at(opens.key()).status, "ok");
}

TEST_F(KitFetchTest, BroadcastFiguresRatesAndLists) {
  Json list = Json::array();
  Json stats = Json::array();
  for (int i = 0; i < 22; ++i) {
    list.push_back({{"id", i + 1},
                    {"subject", "B" + std::to_string(i)},
                    {"send_at", internetTimeText(berlinCalendar().day(-1) - i * 60.0)}});
  }
  stats.push_back({{"id", 1}, {"stats", {{"recipients", 200}, {"emails_opened", 50}, {"total_clicks", 7}}}});
  fake().reply("GET", kKitHost, "/v4/broadcasts", FakeReply::json({{"broadcasts", list}}));
  fake().reply("GET", kKitHost, "/v4/broadcasts/stats", FakeReply::json({{"broadcasts", stats}}));
  // The bulk answer lacks the others: the 20 latest of them are read one by one, none sent (Kit's
  // reply, trimmed from https://developers.kit.com/api-reference/broadcasts/get-stats-for-a-broadcast).
  for (int i = 1; i <= 20; ++i) {
    fake().reply("GET", kKitHost, "/v4/broadcasts/" + std::to_string(i + 1) + "/stats",
                 FakeReply::json({{"broadcast", {{"id", i + 1}, {"stats", {{"recipients", 0}}}}}}));
  }
  const Query rate = query("open_rate", QueryKind::total);
  const Query sent = query("sent", QueryKind::total);
  const Query top = query("opens", QueryKind::list, "7d", "broadcasts");
  const auto results = fetch({rate, sent, top});
  EXPECT_EQ(results.at(rate.key()).value, 25);
  EXPECT_EQ(results.at(rate.key()).note, "Only the 20 latest broadcasts are counted.");
  EXPECT_EQ(results.at(sent.key()).value, 200);
  EXPECT_EQ(results.at(top.key()).rows->size(), 1u);
  EXPECT_EQ(results.at(top.key()).note, "Only the 20 latest broadcasts are counted.");
  EXPECT_EQ(fake().requests()[0].query,
            "slim=true&sent_after=" + berlinCalendar().key(-14) + "&per_page=500");
}

TEST_F(KitFetchTest, AFailedReadFailsTheBatch) {
  fake().reply("GET", kKitHost, kGrowthPath, FakeReply::rateLimited("60"));
  const MorviError error = thrownError([&] {
    fetch({query("new_subscribers", QueryKind::total), query("opens", QueryKind::total)});
  });
  EXPECT_EQ(error.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(error.message(), "Kit is rate limiting requests.");
  EXPECT_EQ(error.retryAfter(), 60);
}

// Kit's growth statistics of a window, as
// https://developers.kit.com/api-reference/accounts/get-growth-stats gives them: 40 new subscribers
// and 6 cancellations on every day of the window.
FakeReply growthOfWindowAsked(const RecordedRequest& request) {
  const auto value = [&](std::string_view name) { return queryValue(request, name); };
  const auto offset = [](const std::string& key) {
    int day = 0;
    while (day > -400 && berlinCalendar().key(day) != key) --day;
    return day;
  };
  const int days = offset(value("ending")) - offset(value("starting")) + 1;
  return FakeReply::json({{"stats",
                           {{"cancellations", 6 * days},
                            {"net_new_subscribers", 34 * days},
                            {"new_subscribers", 40 * days},
                            {"subscribers", 5000},
                            {"starting", value("starting") + "T00:00:00+02:00"},
                            {"ending", value("ending") + "T23:59:59+02:00"}}}});
}

// A month's chart reads its days one request each, twenty a refresh from today back: the days not
// read yet are left out of the chart rather than shown as days without growth.
TEST_F(KitFetchTest, GrowthChartsStartAtTheFirstDayRead) {
  struct Case {
    const char* name;
    size_t requests;
    int firstMonthDay;
    std::optional<std::string> monthNote;
  };
  const Case refreshes[] = {
      {"cut inside the current period", 20, -19, kLoading},
      {"not cut: the next refresh reads the rest", 11, -29, std::nullopt},
  };
  const Query month = query("new_subscribers", QueryKind::series, "30d");
  const Query week = query("net_subscribers", QueryKind::series, "7d");
  for (const Case& c : refreshes) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().replyBy("GET", kKitHost, kGrowthPath, growthOfWindowAsked);
    const auto results = fetch({month, week});
    EXPECT_EQ(growthQueries().size(), c.requests);

    const QueryResult& gained = results.at(month.key());
    ASSERT_TRUE(gained.series);
    ASSERT_EQ(gained.series->size(), static_cast<size_t>(1 - c.firstMonthDay));
    EXPECT_EQ(gained.series->front().t, berlinCalendar().day(c.firstMonthDay));
    for (const Point& point : *gained.series) EXPECT_EQ(point.v, 40);
    EXPECT_EQ(gained.note, c.monthNote);

    const QueryResult& net = results.at(week.key());
    ASSERT_TRUE(net.series);
    EXPECT_EQ(net.series->size(), 7u);
    for (const Point& point : *net.series) EXPECT_EQ(point.v, 34);
    EXPECT_FALSE(net.note);
  }
}

}  // namespace morvi::kit_test
