/*
 * Checks how daily advertising figures are gathered per day and metric and then turned into
 * totals, series and rates. The tests fill an AdsDaily through add, keyed by the calendar's day
 * text, and read it back through sum or through the answer helper, which asks at 15:00 on day T.
 * Days are written as offsets from T, so the same offsets give both the stored figures and the
 * expected windows.
 */
#include "connectors/ads/ads_daily.h"

#include <gtest/gtest.h>

#include <limits>

#include "connectors/ads/ads_calendar.h"
#include "support/test_environment.h"

namespace morvi::ads_daily_test {

using test::adsCalendar;

Query query(std::string metric, QueryKind kind, std::string range) {
  return {.projectId = "prj_ads", .metric = std::move(metric), .kind = kind, .range = std::move(range)};
}

const AdsDaily::Ratio kCtr{.top = "clicks", .bottom = "impressions", .scale = 100};

// USD is handed in whatever the unit, so the unit decides whether a result carries it: percent
// drops it, currency keeps it.
QueryResult answer(const AdsDaily& days, const Query& q, const std::optional<AdsDaily::Ratio>& ratio = {},
                   MetricUnit unit = MetricUnit::count) {
  return days.answer(q, unit, ratio, adsCalendar().at(0, 15), adsCalendar().zone(), "USD", std::nullopt);
}

TEST(AdsDailyTest, AddsUpPerDayAndMetric) {
  AdsDaily days;
  days.add(adsCalendar().key(0), "clicks", 2);
  days.add(adsCalendar().key(0), "clicks", 3);
  days.add(adsCalendar().key(0), "impressions", 40);
  days.add(adsCalendar().key(-1), "clicks", 7);
  EXPECT_EQ(days.byDay.at(adsCalendar().key(0)).at("clicks"), 5);
  EXPECT_EQ(days.byDay.at(adsCalendar().key(0)).at("impressions"), 40);
  EXPECT_EQ(days.sum("clicks", adsCalendar().day(-1), 2, adsCalendar().zone()), 12);
  EXPECT_EQ(days.sum("clicks", adsCalendar().day(-1), 0, adsCalendar().zone()), 0);
  EXPECT_EQ(days.sum("spend", adsCalendar().day(-1), 2, adsCalendar().zone()), 0);
}

// Figures stay finite when added, when days are summed and when a rate is divided. The second
// 1e308 is dropped because it would push the day's sum to infinity.
TEST(AdsDailyTest, NonFiniteFiguresNeverEnter) {
  AdsDaily days;
  days.add(adsCalendar().key(0), "spend", std::numeric_limits<double>::infinity());
  days.add(adsCalendar().key(0), "spend", std::numeric_limits<double>::quiet_NaN());
  days.add(adsCalendar().key(0), "spend", 1e308);
  days.add(adsCalendar().key(0), "spend", 1e308);
  EXPECT_EQ(days.byDay.at(adsCalendar().key(0)).at("spend"), 1e308);

  days.add(adsCalendar().key(-1), "spend", 1e308);
  const QueryResult total = answer(days, query("spend", QueryKind::total, "7d"));
  EXPECT_FALSE(total.value.has_value()) << "two days of 1e308 overflow";

  // 1e308 / 1e-300 is beyond the range of a double. The overall value is left out, while the day
  // keeps its place in the series with 0.
  AdsDaily tiny;
  tiny.add(adsCalendar().key(0), "clicks", 1e308);
  tiny.add(adsCalendar().key(0), "impressions", 1e-300);
  const QueryResult rate = answer(tiny, query("ctr", QueryKind::series, "today"), kCtr);
  EXPECT_FALSE(rate.value.has_value());
  ASSERT_EQ(rate.series->size(), 1u);
  EXPECT_EQ(rate.series->at(0).v, 0);
}

TEST(AdsDailyTest, DerivedRatesDivideSumsOnce) {
  AdsDaily days;
  days.add(adsCalendar().key(0), "clicks", 10);
  days.add(adsCalendar().key(0), "impressions", 100);
  days.add(adsCalendar().key(-1), "clicks", 30);
  days.add(adsCalendar().key(-1), "impressions", 900);
  days.add(adsCalendar().key(-7), "clicks", 5);  // the previous window has clicks but no impressions
  days.add(adsCalendar().key(-2), "clicks", 8);  // a day inside the window without impressions

  // Clicks are 10 + 30 + 8 = 48 and impressions 100 + 900 = 1000, which gives 4.8. Averaging the
  // daily rates would weigh a day of 100 impressions like one of 900.
  const QueryResult total = answer(days, query("ctr", QueryKind::total, "7d"), kCtr, MetricUnit::percent);
  EXPECT_EQ(total.status, "ok");
  EXPECT_DOUBLE_EQ(*total.value, 48.0 / 1000 * 100);
  EXPECT_EQ(total.previous, 0);
  EXPECT_FALSE(total.currency.has_value()) << "percent carries no currency";

  const QueryResult series = answer(days, query("ctr", QueryKind::series, "7d"), kCtr, MetricUnit::percent);
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->at(4).v, 0) << "zero impressions that day";
  EXPECT_DOUBLE_EQ(series.series->at(5).v, 30.0 / 900 * 100);
  EXPECT_DOUBLE_EQ(series.series->at(6).v, 10);
  EXPECT_FALSE(series.previous.has_value());
}

TEST(AdsDailyTest, WindowsOfEveryRange) {
  AdsDaily days;
  // The spends are powers of two that repeat after 20 days, so a window shifted by one day has
  // another sum. Offset 0 holds 1 and offset -1 holds 524288. The days start before -55, the
  // earliest one a case needs.
  for (int offset = -60; offset <= 0; ++offset)
    days.add(adsCalendar().key(offset), "spend", 1 << (offset + 60) % 20);
  struct Case {
    std::string range;
    int first;
    int last;
    int previousFirst;
  };
  // The previous window is as long as the current one and ends the day before it: for 28d it
  // starts at -27 - 28 = -55. An unknown range is answered like 7d.
  for (const Case& c : std::vector<Case>{{"today", 0, 0, -1},
                                         {"yesterday", -1, -1, -2},
                                         {"7d", -6, 0, -13},
                                         {"28d", -27, 0, -55},
                                         {"forever", -6, 0, -13}}) {
    SCOPED_TRACE(c.range);
    const Query q = query("spend", QueryKind::total, c.range);
    const auto [first, last] = adsWindow(q, adsCalendar().at(0, 15), adsCalendar().zone());
    EXPECT_EQ(first, adsCalendar().day(c.first));
    EXPECT_EQ(last, adsCalendar().day(c.last));
    const int length = c.last - c.first + 1;
    const QueryResult total = answer(days, q, std::nullopt, MetricUnit::currency);
    EXPECT_EQ(total.value, days.sum("spend", adsCalendar().day(c.first), length, adsCalendar().zone()));
    EXPECT_EQ(total.previous,
              days.sum("spend", adsCalendar().day(c.previousFirst), length, adsCalendar().zone()));
    EXPECT_EQ(total.currency, "USD");
    EXPECT_EQ(total.asOf, adsCalendar().at(0, 15));
  }
}

TEST(AdsDailyTest, SeriesPointsFollowTheLocalCalendar) {
  AdsDaily days;
  days.add(adsCalendar().key(-20), "clicks", 9);  // outside both windows
  const QueryResult empty = answer(days, query("clicks", QueryKind::series, "7d"));
  EXPECT_EQ(empty.status, "empty");
  EXPECT_EQ(empty.value, 0);
  ASSERT_EQ(empty.series->size(), 7u);
  // Days without figures still get a point, and point i stands at the local midnight of day i - 6.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(empty.series->at(i).t, adsCalendar().day(i - 6));
  // 2026-03-08 was 23 hours long in New York.
  EXPECT_EQ(empty.series->at(5).t - empty.series->at(4).t, 23 * 3600);

  days.add(adsCalendar().key(-3), "clicks", 4);
  const QueryResult some = answer(days, query("clicks", QueryKind::series, "7d"));
  EXPECT_EQ(some.status, "ok");
  EXPECT_EQ(some.value, 4);
  EXPECT_EQ(some.series->at(3).v, 4);
}

TEST(AdsDailyTest, ZoneComesFromMetaOrTheComputer) {
  // Tokyo differs from the account's zone, so the fallback for a missing, empty or unknown zone
  // name can be told from a zone read out of the metadata.
  test::TimeZoneGuard zone("Asia/Tokyo");
  const TimeZone tokyo = *Days::zone("Asia/Tokyo");
  EXPECT_EQ(adsTimeZone({{"timeZone", "America/New_York"}}), adsCalendar().zone());
  EXPECT_EQ(adsTimeZone({}), tokyo);
  EXPECT_EQ(adsTimeZone({{"timeZone", ""}}), tokyo);
  EXPECT_EQ(adsTimeZone({{"timeZone", "Mars/Olympus"}}), tokyo);
}

}  // namespace morvi::ads_daily_test
