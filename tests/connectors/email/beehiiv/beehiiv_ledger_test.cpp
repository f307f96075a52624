#include "connectors/email/beehiiv/beehiiv_fixture.h"

namespace morvi::beehiiv_test {

using namespace morvi::test;

TEST_F(BeehiivTest, SubscriptionPagesReadCreationTimesAndCursors) {
  Json page{{"data",
             {{{"created", berlinCalendar().day(0) + 60}},
              {{"created", std::to_string(static_cast<long long>(berlinCalendar().day(-1) + 60))}},
              {{"created", "2026-05-10T10:00:00Z"}},
              {{"status", "active"}}}},
            {"pagination", {{"has_more", true}, {"next_cursor", "c2"}}}};
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(page));
  auto read = beehiiv::subscriptionPage("pub_1", "bh_key", std::nullopt);
  EXPECT_EQ(read.days, (std::vector<std::string>{berlinCalendar().key(0), berlinCalendar().key(-1)}));
  EXPECT_EQ(read.next, "c2");
  EXPECT_EQ(fake().requests()[0].query, "limit=100&order_by=created&direction=desc");

  struct Case {
    Json reply;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {{{"pagination", {{"has_more", false}, {"next_cursor", "c3"}}}}, std::nullopt},
      {{{"has_more", true}, {"next_cursor", "c4"}}, "c4"},
      {{{"has_more", "true"}, {"next_cursor", "c5"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(c.reply));
    EXPECT_EQ(beehiiv::subscriptionPage("pub_1", "bh_key", "c 1").next, c.next);
    EXPECT_EQ(fake().requests()[0].query, "limit=100&order_by=created&direction=desc&cursor=c%201");
  }
}

TEST_F(BeehiivTest, DayAfter) {
  EXPECT_EQ(beehiiv::dayAfter("2028-02-28"), "2028-02-29");
  EXPECT_EQ(beehiiv::dayAfter("2026-12-31"), "2027-01-01");
  EXPECT_EQ(beehiiv::dayAfter("later"), "later");
}

TEST_F(BeehiivTest, FirstPassStopsOnceItReachesBeforeTheEarliestDay) {
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({0, 0, -2, -9}, "c2")));
  const auto result = pass(-6);
  EXPECT_EQ(fake().requests().size(), 1u);
  const Json stored = ledger();
  EXPECT_EQ(stored["from"], berlinCalendar().key(-8));
  EXPECT_EQ(stored["to"], berlinCalendar().key(-1));
  EXPECT_EQ(stored["tail"], "c2");
  EXPECT_EQ(stored["done"], false);
  EXPECT_EQ(stored["days"], (Json{{berlinCalendar().key(-2), 1}, {berlinCalendar().key(-9), 1}}));
  EXPECT_EQ(result.countedFrom, berlinCalendar().key(-8));
  EXPECT_EQ(result.byDay.at(berlinCalendar().key(0)), 2);  // today counts, unstored

  // The oldest day equal to the earliest day is not enough: the next page is read too.
  fake().reset();
  cache->setKV("beehiiv:subs:prj_bh", std::nullopt);
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1, -6}, "c2")));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-7}, std::nullopt)));
  pass(-6);
  EXPECT_EQ(cursors(), (std::vector<std::string>{"", "c2"}));
  EXPECT_EQ(ledger()["from"], "0000-00-00");
  EXPECT_EQ(ledger()["done"], true);
  EXPECT_FALSE(ledger().contains("tail"));
}

TEST_F(BeehiivTest, LaterPassesMergeTheNewestPage) {
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1, -3, -9}, "c2")));
  pass(-6, berlinCalendar().at(0, 14) - 86400);  // yesterday: its "yesterday" is day T-2
  EXPECT_EQ(ledger()["to"], berlinCalendar().key(-2));
  fake().reset();
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath,
               FakeReply::json(subscriptions({0, -1, -1, -2, -3}, "c9")));
  const auto result = pass(-6);
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(ledger()["to"], berlinCalendar().key(-1));
  EXPECT_EQ(ledger()["days"][berlinCalendar().key(-1)], 2);
  EXPECT_FALSE(ledger()["days"].contains(berlinCalendar().key(0)));
  EXPECT_EQ(result.byDay.at(berlinCalendar().key(0)), 1);
  EXPECT_EQ(ledger()["tail"], "c2");  // the backfill position stays
}

TEST_F(BeehiivTest, EightPagesWithoutReachingTheLedgerRebuildIt) {
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-40}, "old")));
  pass(-30, berlinCalendar().at(0, 14) - 20 * 86400.0);
  fake().reset();
  for (int page = 0; page < 8; ++page) {
    fake().reply("GET", kBeehiivHost, kSubscriptionsPath,
                 FakeReply::json(subscriptions({-page - 1}, "p" + std::to_string(page + 2))));
  }
  const auto result = pass(-30);
  EXPECT_EQ(fake().requests().size(), 8u);
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-7));
  EXPECT_EQ(ledger()["tail"], "p9");
  EXPECT_FALSE(ledger()["days"].contains(berlinCalendar().key(-40)));
  EXPECT_EQ(result.countedFrom, berlinCalendar().key(-7));
}

TEST_F(BeehiivTest, BackfillReadsOlderPagesFromTheTail) {
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1, -3}, "t1")));
  pass(-2);
  ASSERT_EQ(ledger()["from"], berlinCalendar().key(-2));
  fake().reset();
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1}, "fresh")));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-3, -5}, "t2")));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-8, -12}, "t3")));
  const auto result = pass(-10);
  EXPECT_EQ(cursors(), (std::vector<std::string>{"", "t1", "t2"}));
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-11));
  EXPECT_EQ(ledger()["tail"], "t3");
  EXPECT_EQ(ledger()["days"][berlinCalendar().key(-3)], 2);  // the partial day completed from the tail page
  EXPECT_EQ(result.countedFrom, berlinCalendar().key(-11));
}

// A list that ignores the cursor answers a page again: its subscriptions count once, the ledger
// keeps no tail past it, and the days it leaves unread are not counted yet.
TEST_F(BeehiivTest, APageTheListRepeatsCountsOnceAndEndsThePass) {
  const auto key = [](int offset) { return berlinCalendar().key(offset); };
  fake().replyAlways("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1, -2}, "c2")));
  auto result = pass(-30);
  EXPECT_EQ(cursors(), (std::vector<std::string>{"", "c2"}));
  EXPECT_EQ(ledger()["days"], (Json{{key(-2), 1}, {key(-1), 1}}));
  EXPECT_FALSE(ledger().contains("tail"));
  EXPECT_EQ(result.countedFrom, key(-1));

  // Reading on from a stored tail, the page after it names that page's own cursor again.
  fake().reset();
  cache->setKV("beehiiv:subs:prj_bh", std::nullopt);
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1, -3}, "t1")));
  pass(-2);
  fake().reset();
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1}, "fresh")));
  fake().replyAlways("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-3, -5}, "t2")));
  result = pass(-10);
  EXPECT_EQ(cursors(), (std::vector<std::string>{"", "t1", "t2"}));
  EXPECT_EQ(ledger()["days"][key(-5)], 1);
  EXPECT_FALSE(ledger().contains("tail"));
  EXPECT_EQ(result.countedFrom, key(-4));
}

TEST_F(BeehiivTest, RateLimitsWithinAPass) {
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::rateLimited("20"));
  const MorviError first = thrownError([&] { pass(-6); });
  EXPECT_EQ(first.kind(), MorviError::Kind::rateLimited);
  EXPECT_FALSE(cache->kv("beehiiv:subs:prj_bh"));

  fake().reset();
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({0, -1}, "c2")));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-2}, "c3")));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::rateLimited("20"));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::rateLimited("20"));
  const auto result = pass(-6);
  EXPECT_EQ(cursors(), (std::vector<std::string>{"", "c2", "c3", "c3"}));
  EXPECT_EQ(ledger()["tail"], "c3");
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-1));
  EXPECT_EQ(ledger()["done"], false);
  EXPECT_EQ(result.countedFrom, berlinCalendar().key(-1));
}

TEST_F(BeehiivTest, StoredLedgersAreTrimmedOrRefused) {
  EmailKit::saveJSON(*cache, "beehiiv:subs:prj_bh",
                     {{"days", {{berlinCalendar().key(-250), 3}, {berlinCalendar().key(-2), 1}}},
                      {"from", "0000-00-00"},
                      {"to", berlinCalendar().key(-1)},
                      {"done", true}});
  fake().replyAlways("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1}, "c2")));
  pass(-6);
  EXPECT_EQ(ledger()["days"], (Json{{berlinCalendar().key(-2), 1}}));
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-200));
  EXPECT_EQ(ledger()["done"], false);

  // Without "done" the entry is no ledger: the pass starts anew.
  EmailKit::saveJSON(*cache, "beehiiv:subs:prj_bh",
                     {{"days", Json::object()}, {"from", "x"}, {"to", berlinCalendar().key(-1)}});
  fake().reset();
  fake().replyAlways("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-1, -9}, "c2")));
  pass(-6);
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-8));
}

// `perDay` subscriptions on each of the `days` days up to day T, newest first, trimmed from the
// example of https://developers.beehiiv.com/api-reference/subscriptions/index.
std::vector<Json> subscriptionsOfDays(int days, int perDay) {
  std::vector<Json> all;
  for (int day = 0; day > -days; --day) {
    for (int n = 0; n < perDay; ++n) {
      all.push_back({{"id", "sub_" + std::to_string(all.size())},
                     {"email", "reader" + std::to_string(all.size()) + "@example.com"},
                     {"status", "active"},
                     {"created", berlinCalendar().at(day, 12) - 60.0 * n},
                     {"subscription_tier", "free"},
                     {"utm_source", "beehiiv"},
                     {"utm_channel", "website"}});
    }
  }
  return all;
}

// Beehiiv's subscription listing: `limit` subscriptions from the cursor's place on, and the cursor
// of the next page while there is one.
FakeReply subscriptionsPageAsked(const std::vector<Json>& all, const RecordedRequest& request) {
  const std::string cursor = queryValue(request, "cursor");
  const size_t from = cursor.empty() ? 0 : std::stoul(cursor.substr(cursor.find('_') + 1));
  const size_t limit = std::stoul(queryValue(request, "limit"));
  Json data = Json::array();
  for (size_t i = from; i < all.size() && i < from + limit; ++i) data.push_back(all[i]);
  const bool more = from + limit < all.size();
  return FakeReply::json({{"data", data},
                          {"limit", limit},
                          {"has_more", more},
                          {"next_cursor", more ? Json("cursor_" + std::to_string(from + limit)) : Json()},
                          {"total_results", all.size()}});
}

// A busy publication's subscriptions are read eight pages of 100 a refresh, newest first, older
// days over later refreshes: a month is compared with the month before only once that month is
// read whole, and a chart starts at the first day read whole.
TEST_F(BeehiivTest, NewSubscribersKeepOnlyTheDaysTheLedgerReadWhole) {
  const std::string reading = "Older subscriptions are still being read, a few pages each refresh.";
  struct Case {
    const char* name;
    int days;
    int perDay;
    double value;
    std::optional<double> previous;
    std::optional<std::string> note;
    int firstChartDay;
    std::optional<std::string> chartNote;
    std::optional<double> previousNextRefresh;
  };
  const Case cases[] = {
      // 800 subscriptions reach back to day T-39: the month before is read on the next refresh.
      {"cut inside the period before", 90, 20, 600, std::nullopt, reading, -29, std::nullopt, 600},
      // 800 subscriptions are the last 16 days'.
      {"cut inside the current period", 90, 50, 800, std::nullopt, reading, -14, reading, std::nullopt},
      {"not cut", 60, 5, 150, 150, std::nullopt, -29, std::nullopt, 150},
  };
  const Query total = query("new_subscribers", QueryKind::total, "30d");
  const Query chart = query("new_subscribers", QueryKind::series, "30d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache->setKV("beehiiv:subs:prj_bh", std::nullopt);
    const std::vector<Json> all = subscriptionsOfDays(c.days, c.perDay);
    fake().replyBy("GET", kBeehiivHost, kSubscriptionsPath,
                   [&all](const RecordedRequest& request) { return subscriptionsPageAsked(all, request); });
    const auto results = fetch({total, chart});

    EXPECT_EQ(results.at(total.key()).value, c.value);
    EXPECT_EQ(results.at(total.key()).previous, c.previous);
    EXPECT_EQ(results.at(total.key()).note, c.note);
    const QueryResult& series = results.at(chart.key());
    ASSERT_TRUE(series.series);
    ASSERT_EQ(series.series->size(), static_cast<size_t>(1 - c.firstChartDay));
    EXPECT_EQ(series.series->front().t, berlinCalendar().day(c.firstChartDay));
    for (const Point& point : *series.series) EXPECT_EQ(point.v, c.perDay);
    EXPECT_EQ(series.note, c.chartNote);

    EXPECT_EQ(fetch({total}).at(total.key()).previous, c.previousNextRefresh);
  }
}

}  // namespace morvi::beehiiv_test
