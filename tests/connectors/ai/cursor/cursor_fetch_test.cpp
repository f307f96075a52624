#include <gtest/gtest.h>

#include "connectors/ai/cursor/cursor_daily_usage.h"
#include "connectors/ai/cursor/cursor_fixture.h"
#include "support/test_environment.h"
#include "support/thrown_error.h"

namespace morvi::cursor_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kBook = "cursor:src_cursor01:daily";

Json usageRow(const std::string& day, const std::string& email, double agent, bool active = true) {
  return {{"day", day}, {"email", email}, {"agentRequests", agent}, {"isActive", active}};
}

FakeReply usageReply(const std::vector<Json>& rows) {
  return FakeReply::json({{"data", rows}});
}

class CursorFetchTest : public CursorTest {
 protected:
  // A book holding every day from T - 60 to T - 1 with the given rows, as earlier fetches leave it.
  void storeBook(const std::vector<Json>& rows) {
    std::map<std::string, DayBook::Entry> days;
    for (int offset = -60; offset < 0; ++offset) days[utcCalendar().key(offset)];
    for (const Json& row : rows) cursor::addUsageRow(row, days);
    DayBook{.days = days}.save(*cache, kBook);
  }

  static Json window(int from, int to) {
    return {{"startDate", utcCalendar().day(from) * 1000}, {"endDate", utcCalendar().day(to) * 1000}};
  }
};

TEST_F(CursorFetchTest, RefillReadsOnlyMissingAndUnsettledDaysAcrossFetches) {
  const Query total = query("messages", QueryKind::total);
  fake().reply(
      "POST", kCursorHost, "/teams/daily-usage-data",
      usageReply({usageRow(utcCalendar().key(-13), "a@x.io", 2), usageRow(utcCalendar().key(-5), "b@x.io", 3),
                  usageRow(utcCalendar().key(0), "a@x.io", 1)}));
  auto results = fetch({total});
  ASSERT_EQ(sentTo("/teams/daily-usage-data").size(), 1u);
  EXPECT_EQ(sentTo("/teams/daily-usage-data")[0].json(), window(-13, 1));
  EXPECT_EQ(results.at(total.key()).value, 4);
  EXPECT_EQ(results.at(total.key()).previous, 2);
  EXPECT_EQ(results.at(total.key()).unit, MetricUnit::count);
  EXPECT_FALSE(results.at(total.key()).currency);
  EXPECT_TRUE(cache->kv(kBook));

  // Later the same day: only the two days before today and today are read again, and today's new
  // figure replaces the old one.
  fake().reset();
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data",
               usageReply({usageRow(utcCalendar().key(0), "a@x.io", 5)}));
  results = fetch({total});
  ASSERT_EQ(sentTo("/teams/daily-usage-data").size(), 1u);
  EXPECT_EQ(sentTo("/teams/daily-usage-data")[0].json(), window(-2, 1));
  EXPECT_EQ(results.at(total.key()).value, 8);

  // Just after midnight the window moves on by one day.
  fake().reset();
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data", usageReply({}));
  results = fetch({total}, utcCalendar().day(1) + 60);
  ASSERT_EQ(sentTo("/teams/daily-usage-data").size(), 1u);
  EXPECT_EQ(sentTo("/teams/daily-usage-data")[0].json(), window(-1, 2));
  EXPECT_TRUE(sentTo("/teams/spend").empty());
}

TEST_F(CursorFetchTest, ActiveMembersCountPeopleNotDays) {
  storeBook({usageRow(utcCalendar().key(-5), "a@x.io", 1), usageRow(utcCalendar().key(-4), "a@x.io", 1),
             usageRow(utcCalendar().key(-3), "a@x.io", 1), usageRow(utcCalendar().key(-6), "b@x.io", 1),
             usageRow(utcCalendar().key(-4), "c@x.io", 1, false),
             usageRow(utcCalendar().key(-10), "d@x.io", 1)});
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data",
               usageReply({usageRow(utcCalendar().key(-1), "a@x.io", 1)}));
  const Query total = query("active_users", QueryKind::total);
  const Query series = query("active_users", QueryKind::series);
  const auto results = fetch({total, series});

  EXPECT_EQ(results.at(total.key()).status, "ok");
  EXPECT_EQ(results.at(total.key()).value, 2);
  EXPECT_EQ(results.at(total.key()).previous, 1);  // d@x.io, in the week before
  const QueryResult& points = results.at(series.key());
  EXPECT_EQ(points.value, 2);
  EXPECT_FALSE(points.previous);
  ASSERT_TRUE(points.series);
  std::vector<double> perDay;
  for (const Point& point : *points.series) perDay.push_back(point.v);
  EXPECT_EQ(perDay, (std::vector<double>{1, 1, 1, 1, 0, 1, 0}));
  EXPECT_EQ(points.series->front().t, utcCalendar().day(-6));
}

TEST_F(CursorFetchTest, MessagesByMemberListsTheWindowInUtc) {
  const TimeZoneGuard farEast("Pacific/Kiritimati");  // already the next day at noon UTC
  std::vector<Json> rows;
  for (int i = 0; i < 14; ++i)
    rows.push_back(usageRow(utcCalendar().key(-3), "m" + std::to_string(100 + i) + "@x.io", 1 + i));
  rows.push_back(usageRow(utcCalendar().key(-4), "Zed@x.io", 13));
  rows.push_back(usageRow(utcCalendar().key(-4), "zed@x.io", 13));
  rows.push_back(usageRow(utcCalendar().key(-4), "idle@x.io", 0));
  rows.push_back(usageRow(utcCalendar().key(-20), "old@x.io", 99));
  storeBook(rows);
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data",
               usageReply({usageRow(utcCalendar().key(-1), "y@x.io", 7)}));

  const Query week = query("messages", QueryKind::list, "7d", "members");
  const Query yesterday = query("messages", QueryKind::list, "yesterday", "members");
  const Query yesterdayTotal = query("messages", QueryKind::total, "yesterday");
  const auto results = fetch({week, yesterday, yesterdayTotal});

  const QueryResult& list = results.at(week.key());
  EXPECT_EQ(list.status, "ok");
  ASSERT_TRUE(list.rows);
  ASSERT_EQ(list.rows->size(), 12u);
  EXPECT_EQ((*list.rows)[0], (Row{.label = "m113@x.io", .value = 14}));
  EXPECT_EQ((*list.rows)[1], (Row{.label = "Zed@x.io", .value = 13}));
  EXPECT_EQ((*list.rows)[2], (Row{.label = "m112@x.io", .value = 13}));
  EXPECT_EQ((*list.rows)[3], (Row{.label = "zed@x.io", .value = 13}));
  EXPECT_EQ(list.rows->back(), (Row{.label = "m105@x.io", .value = 6}));
  EXPECT_EQ(list.unit, MetricUnit::count);
  EXPECT_EQ(list.asOf, utcCalendar().at(0, 12));
  EXPECT_FALSE(list.value || list.currency || list.dataDate || list.note);

  EXPECT_EQ(*results.at(yesterday.key()).rows, (std::vector<Row>{{.label = "y@x.io", .value = 7}}));
  EXPECT_EQ(results.at(yesterdayTotal.key()).value, 7);
}

TEST_F(CursorFetchTest, ListWithoutMessagesIsEmpty) {
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data", usageReply({}));
  const Query list = query("messages", QueryKind::list, "28d", "members");
  const auto results = fetch({list});
  EXPECT_EQ(results.at(list.key()).status, "empty");
  EXPECT_EQ(results.at(list.key()).rows, std::vector<Row>{});
}

TEST_F(CursorFetchTest, QueriesOutsideTheCatalogShapesFail) {
  quietService();
  const std::vector<Query> unsupported{
      query("cycle_spend", QueryKind::series),
      query("on_demand_spend", QueryKind::list, "7d", "members"),
      query("cycle_spend", QueryKind::list, "7d"),
      query("cycle_spend", QueryKind::list, "7d", "models"),
      query("messages", QueryKind::list, "7d"),
      query("agent_requests", QueryKind::list, "7d", "members"),
      query("messages", QueryKind::realtime),
      query("active_users", QueryKind::limit),
      query("cost", QueryKind::total),
  };
  const auto results = fetch(unsupported);
  ASSERT_EQ(results.size(), unsupported.size());
  for (const Query& q : unsupported) {
    const QueryResult& result = results.at(q.key());
    EXPECT_EQ(result.status, "error") << q.key();
    EXPECT_EQ(result.error, "This source does not offer that metric in this shape.") << q.key();
    EXPECT_EQ(result.unit, MetricUnit::count) << q.key();
  }
}

TEST_F(CursorFetchTest, EachPartAsksOnlyWhenItsQueriesAreThere) {
  quietService();
  fetch({query("cycle_spend", QueryKind::total), query("cost", QueryKind::total)});
  EXPECT_TRUE(sentTo("/teams/daily-usage-data").empty());
  EXPECT_EQ(sentTo("/teams/spend").size(), 1u);
  EXPECT_FALSE(cache->kv(kBook));

  fake().reset();
  quietService();
  fetch({query("tabs_accepted", QueryKind::series, "30d")});
  EXPECT_EQ(sentTo("/teams/daily-usage-data").size(), 1u);
  EXPECT_TRUE(sentTo("/teams/spend").empty());

  fake().reset();
  fetch({query("nothing", QueryKind::total)});
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(CursorFetchTest, AnyFailedRequestFailsTheWholeFetchAndKeepsTheBook) {
  storeBook({usageRow(utcCalendar().key(-5), "a@x.io", 4)});
  const auto stored = cache->kv(kBook);
  const std::vector<Query> batch{query("messages", QueryKind::total), query("cycle_spend", QueryKind::total)};

  fake().reply("POST", kCursorHost, "/teams/daily-usage-data", FakeReply::text("down", 503));
  MorviError error = thrownError([&] { fetch(batch); });
  EXPECT_EQ(error.kind(), Kind::provider);
  EXPECT_EQ(error.message(), "Cursor answered 503.");
  EXPECT_EQ(cache->kv(kBook), stored);
  EXPECT_TRUE(sentTo("/teams/spend").empty());

  fake().reset();
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data", usageReply({}));
  fake().reply("POST", kCursorHost, "/teams/spend", FakeReply::rateLimited("45"));
  error = thrownError([&] { fetch(batch); });
  EXPECT_EQ(error.kind(), Kind::rateLimited);
  EXPECT_EQ(error.retryAfter(), 45);

  fake().reset();
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data", FakeReply::json(Json::array({1})));
  error = thrownError([&] { fetch(batch); });
  EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
}

TEST_F(CursorFetchTest, MissingKeyIsAnAuthFailure) {
  FetchContext ctx = context();
  ctx.secrets.clear();
  const MorviError error =
      thrownError([&] { connector.fetch(ProjectRecord{}, {query("messages", QueryKind::total)}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Cursor key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::cursor_test
