/*
 * Checks how SeriesMath turns a map from calendar day to number into the answer of a query: which
 * days a range covers, their total, the total of the equally long window before, the daily points
 * and the status. The fixture fixes clock and zone, so day keys and midnights both derive from one
 * instant and are named by their distance from today. Tests fill a map by that distance, ask for
 * an answer and compare it with sums worked out independently. Two go below answer to points and
 * sum over a clock change, and the last ones pass a Reach, which shortens windows to the days a
 * service holds and adds a note.
 */
#include "core/engine/series_math.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace morvi {
namespace {

class SeriesMathTest : public testing::Test {
 protected:
  // 14:30 on 2024-03-20 in New York, ten days after the clocks went forward.
  SeriesMathTest()
      : tz_(*Days::zone("America/New_York")), now_(*Days::date("2024-03-20", tz_) + 14.5 * 3600) {}

  // With now_ on 20 March, dayKey(0) is 2024-03-20 and dayKey(19) is 2024-03-01, beyond the clock
  // change.
  std::string dayKey(int daysAgo) const { return Days::string(Days::add(-daysAgo, now_, tz_), tz_); }
  // Gives midnight in tz_ in the same seconds that a Point carries in t, so the two compare
  // directly.
  double dayStart(int daysAgo) const { return Days::startOfDay(Days::add(-daysAgo, now_, tz_), tz_); }
  // Varies range and kind alone, so a difference between two answers comes from those, the map or
  // the reach.
  static Query query(std::string range, QueryKind kind) {
    return Query{"prj_1", "revenue", kind, std::move(range), {}};
  }

  // Must stay declared before now_: members are initialised in declaration order, and the
  // constructor computes now_ from tz_.
  TimeZone tz_;
  double now_;
};

// Day D-k holds k, for k up to 199: a window's total shows exactly which days it took.
TEST_F(SeriesMathTest, WindowsOfEveryRange) {
  DayMap byDay;
  // 200 days are enough for the longest pair of windows: 90d takes offsets 0 to 89 and its
  // previous window 90 to 179.
  for (int k = 0; k < 200; ++k) byDay[dayKey(k)] = k;
  struct Case {
    const char* range;
    int days;
    // Offset of the window's newest day: 0 if the window includes today, 1 if it ends yesterday.
    int lastDaysAgo;
  };
  // On the 20th, month is expected to cover seven days, 14 to 20 March, the same as 7d, and not
  // the days since the 1st.
  for (const Case& c : {Case{"today", 1, 0}, Case{"yesterday", 1, 1}, Case{"7d", 7, 0}, Case{"28d", 28, 0},
                        Case{"30d", 30, 0}, Case{"90d", 90, 0}, Case{"month", 7, 0}}) {
    SCOPED_TRACE(c.range);
    double current = 0;
    double previous = 0;
    for (int k = c.lastDaysAgo; k < c.lastDaysAgo + c.days; ++k) current += k;
    // The previous window has the same length and ends right before the current one starts. For
    // 7d, current is 0 + 1 + ... + 6 = 21 and previous is 7 + 8 + ... + 13 = 70.
    for (int k = c.lastDaysAgo + c.days; k < c.lastDaysAgo + 2 * c.days; ++k) previous += k;

    const QueryResult total = SeriesMath::answer(query(c.range, QueryKind::total), byDay, MetricUnit::count,
                                                 now_, tz_, std::nullopt, std::nullopt);
    EXPECT_EQ(total.status, "ok");
    EXPECT_EQ(total.value, current);
    EXPECT_EQ(total.previous, previous);
    EXPECT_FALSE(total.series.has_value());

    const QueryResult series = SeriesMath::answer(query(c.range, QueryKind::series), byDay, MetricUnit::count,
                                                  now_, tz_, std::nullopt, std::nullopt);
    ASSERT_TRUE(series.series.has_value());
    ASSERT_EQ(series.series->size(), static_cast<size_t>(c.days));
    // Points run from the oldest day to the newest. For 7d the first is offset 6 and the last
    // offset 0; for yesterday one point is both.
    EXPECT_EQ(series.series->front().t, dayStart(c.lastDaysAgo + c.days - 1));
    EXPECT_EQ(series.series->back().t, dayStart(c.lastDaysAgo));
    EXPECT_EQ(series.series->back().v, c.lastDaysAgo);
    EXPECT_EQ(series.value, current);
    // A series carries the window's sum but no previous total, while a total carries both sums but
    // no points.
    EXPECT_FALSE(series.previous.has_value());
  }
}

// A total over a window without data is still "ok" with a value of 0. Today's window is one day
// long, so yesterday's 42.5 is its whole previous window.
TEST_F(SeriesMathTest, TodayWithOnlyYesterdayInTheMap) {
  const DayMap byDay{{dayKey(1), 42.5}};
  const QueryResult result = SeriesMath::answer(query("today", QueryKind::total), byDay, MetricUnit::currency,
                                                now_, tz_, "EUR", "2024-03-19");
  QueryResult expected;
  expected.status = "ok";
  expected.value = 0;
  expected.previous = 42.5;
  expected.unit = MetricUnit::currency;
  expected.currency = "EUR";
  // asOf is the time passed in, independent of dataDate, which is handed through from the last
  // argument.
  expected.asOf = now_;
  expected.dataDate = "2024-03-19";
  EXPECT_EQ(result, expected);
}

TEST_F(SeriesMathTest, YesterdaySeriesIsOnePointAtItsMidnight) {
  const QueryResult result = SeriesMath::answer(query("yesterday", QueryKind::series), {{dayKey(1), 3}},
                                                MetricUnit::count, now_, tz_, std::nullopt, std::nullopt);
  // The date is written out instead of taken from dayStart, so the fixture's own offset arithmetic
  // is checked too.
  EXPECT_EQ(result.series, (std::vector<Point>{{*Days::date("2024-03-19", tz_), 3}}));
  EXPECT_EQ(result.status, "ok");
}

// A series whose days are all zero or missing is "empty", unlike a total, yet it still has its 28
// points.
TEST_F(SeriesMathTest, SeriesStatusFollowsTheWindowsValues) {
  struct Case {
    const char* name;
    DayMap byDay;
    const char* status;
    double value;
  };
  // The window holds offsets 0 to 27, so offset 40 falls outside it, and a key that is no date is
  // passed over without an error.
  const std::vector<Case> cases{
      {"no day of the window", {{dayKey(40), 9}, {"garbage", 1}}, "empty", 0},
      {"zeros", {{dayKey(0), 0}, {dayKey(3), 0}}, "empty", 0},
      {"one negative day", {{dayKey(5), -2.5}}, "ok", -2.5},
      {"a non-finite day counts as absent",
       {{dayKey(2), std::numeric_limits<double>::quiet_NaN()}},
       "empty",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryResult result = SeriesMath::answer(query("28d", QueryKind::series), c.byDay, MetricUnit::count,
                                                  now_, tz_, std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.value, c.value);
    ASSERT_TRUE(result.series.has_value());
    EXPECT_EQ(result.series->size(), 28u);
    // Covers the NaN case above all: its day must still have a point, with a finite number in it.
    for (const Point& point : *result.series) EXPECT_TRUE(point.isFinite());
  }
}

// Twice the largest double is infinity, which is no figure to show, so value is left out while the
// status stays "ok". The days before hold nothing, so previous is an ordinary 0.
TEST_F(SeriesMathTest, OverflowingTotalIsAbsent) {
  const double huge = std::numeric_limits<double>::max();
  const QueryResult result =
      SeriesMath::answer(query("7d", QueryKind::total), {{dayKey(0), huge}, {dayKey(1), huge}},
                         MetricUnit::count, now_, tz_, std::nullopt, std::nullopt);
  EXPECT_EQ(result.status, "ok");
  EXPECT_FALSE(result.value.has_value());
  EXPECT_EQ(result.previous, 0);
}

// A key names a calendar day, not an instant: written for another zone, it still counts on the
// day its text says in the zone asked for.
TEST_F(SeriesMathTest, KeysCountOnTheDayTheirTextNames) {
  const TimeZone tokyo = *Days::zone("Asia/Tokyo");
  // 14:30 in New York is 18:30 UTC, which is 03:30 the next morning in Tokyo.
  const std::string tokyoKey = Days::string(now_, tokyo);  // already the 21st in Tokyo
  ASSERT_EQ(tokyoKey, "2024-03-21");
  const double start = *Days::date("2024-03-19", tz_);
  // Midnight of the 21st in Tokyo is 11:00 on the 20th in New York. Treating the key as an instant
  // would therefore put the 7 on the middle point instead of the last.
  const auto points = SeriesMath::points({{tokyoKey, 7}}, start, 3, tz_);
  EXPECT_EQ(points,
            (std::vector<Point>{
                {start, 0}, {*Days::date("2024-03-20", tz_), 0}, {*Days::date("2024-03-21", tz_), 7}}));
}

TEST_F(SeriesMathTest, PointsStepOneCalendarDayAcrossClockChanges) {
  DayMap byDay;
  // Offsets 0 to 39 reach back to 10 February, so each day from 1 to 20 March has a value, and the
  // half keeps today's 0.5 apart from a missing day's 0.
  for (int k = 0; k < 40; ++k) byDay[dayKey(k)] = k + 0.5;
  const double start = *Days::date("2024-03-01", tz_);
  const auto points = SeriesMath::points(byDay, start, 20, tz_);
  EXPECT_EQ(points, SeriesMath::points(byDay, start, 20, tz_));
  ASSERT_EQ(points.size(), 20u);
  std::set<double> steps;
  for (size_t i = 0; i < points.size(); ++i) {
    // A time survives the trip to a date and back only if it is exactly midnight in tz_. Steps of
    // 24 hours would land on 01:00 from 11 March on.
    EXPECT_EQ(points[i].t, *Days::date(Days::string(points[i].t, tz_), tz_));
    if (i > 0) steps.insert(points[i].t - points[i - 1].t);
  }
  EXPECT_EQ(steps, (std::set<double>{23 * 3600, 24 * 3600}));  // 2024-03-10 is 23 hours long

  double expected = 0;
  for (const Point& point : points) expected += point.v;
  // The values run from 0.5 to 19.5 and are exact in binary, so both ways of adding give exactly
  // 200 and no tolerance is needed.
  EXPECT_EQ(SeriesMath::sum(byDay, start, 20, tz_), expected);
}

TEST_F(SeriesMathTest, ZeroDaysGiveNothing) {
  // The start day has a value, so a length of zero that was treated as one day would show up as 5.
  const DayMap byDay{{dayKey(0), 5}};
  EXPECT_TRUE(SeriesMath::points(byDay, now_, 0, tz_).empty());
  EXPECT_EQ(SeriesMath::sum(byDay, now_, 0, tz_), 0);
}

// A service that keeps its latest 14 days: each holds 10, but for a quiet day eight days ago that
// the service reported as nothing.
TEST_F(SeriesMathTest, DaysAServiceDoesNotKeepAreLeftOutNotCountedAsZero) {
  DayMap byDay;
  for (int k = 0; k < 14; ++k) byDay[dayKey(k)] = k == 8 ? 0 : 10;
  std::set<std::string> held;
  for (int k = 0; k < 14; ++k) held.insert(dayKey(k));
  // holds decides which days count, and keeps is the number the note quotes. The lambda refers to
  // held, which therefore has to outlive this object.
  const SeriesMath::Reach github{.service = "GitHub", .keeps = 14, .holds = [&held](const std::string& day) {
                                   return held.contains(day);
                                 }};
  struct Case {
    const char* range;
    std::optional<double> value;
    std::optional<double> previous;
    std::optional<std::string> note;
  };
  // 28d finds 13 days of 10 and the quiet one, so 130; no day of its previous window is held, so
  // that total is absent, not 0. 7d compares 70 with 60, as offsets 7 to 13 include the quiet day,
  // and needs no note because its own days are all held.
  for (const Case& c : {Case{"28d", 130, std::nullopt, "Last 14 days, the most GitHub keeps."},
                        Case{"90d", 130, std::nullopt, "Last 14 days, the most GitHub keeps."},
                        Case{"7d", 70, 60, std::nullopt}, Case{"today", 10, 10, std::nullopt}}) {
    SCOPED_TRACE(c.range);
    const QueryResult total = SeriesMath::answer(query(c.range, QueryKind::total), byDay, MetricUnit::count,
                                                 now_, tz_, std::nullopt, std::nullopt, github);
    EXPECT_EQ(total.status, "ok");
    EXPECT_EQ(total.value, c.value);
    EXPECT_EQ(total.previous, c.previous);
    EXPECT_EQ(total.note, c.note);
  }

  // The chart starts with the oldest day kept; the quiet day inside the service's reach stays a 0.
  const QueryResult series = SeriesMath::answer(query("28d", QueryKind::series), byDay, MetricUnit::count,
                                                now_, tz_, std::nullopt, std::nullopt, github);
  ASSERT_TRUE(series.series.has_value());
  ASSERT_EQ(series.series->size(), 14u);
  EXPECT_EQ(series.series->front().t, dayStart(13));
  EXPECT_EQ(series.series->back().t, dayStart(0));
  // Offsets fall as the index rises: index 5 is offset 13 - 5 = 8, the quiet day.
  EXPECT_EQ((*series.series)[5], (Point{dayStart(8), 0}));
  EXPECT_EQ(series.value, 130);
  EXPECT_EQ(series.note, "Last 14 days, the most GitHub keeps.");

  // Without a reach, the same map is what it always was: every day of the window, missing ones 0.
  const QueryResult plain = SeriesMath::answer(query("28d", QueryKind::series), byDay, MetricUnit::count,
                                               now_, tz_, std::nullopt, std::nullopt);
  EXPECT_EQ(plain.series->size(), 28u);
  EXPECT_EQ(plain.note, std::nullopt);
}

TEST_F(SeriesMathTest, TheNoteSaysWhatAWindowCovers) {
  // Shared by the cases and not cleared between them. When one day is held the map still has
  // offsets 0 to 19 from the first case, yet the total must be 1, because holds and not the map
  // decides.
  DayMap byDay;
  const auto heldFor = [this](int days) {
    // Day keys start with the year and have fixed widths, so comparing them as text is comparing
    // dates. With 1 day held, only today is later than dayKey(1) within a window that ends today.
    return [this, days](const std::string& day) { return day > dayKey(days); };
  };
  struct Case {
    int held;
    const char* range;
    std::optional<std::string> note;
    const char* status;
  };
  // 20 days held out of 28 is more than the service's 14, so the note credits the rest to this
  // computer. A fully held window needs no note, and one with nothing held is "empty" without a
  // note, even for a total.
  for (const Case& c :
       {Case{20, "28d", "Last 20 days: GitHub keeps 14, the rest was kept on this computer.", "ok"},
        Case{1, "7d", "Last day, the most GitHub keeps.", "ok"}, Case{28, "28d", std::nullopt, "ok"},
        Case{0, "7d", std::nullopt, "empty"}}) {
    SCOPED_TRACE(c.held);
    for (int k = 0; k < c.held; ++k) byDay[dayKey(k)] = 1;
    const SeriesMath::Reach reach{.service = "GitHub", .keeps = 14, .holds = heldFor(c.held)};
    const QueryResult total = SeriesMath::answer(query(c.range, QueryKind::total), byDay, MetricUnit::count,
                                                 now_, tz_, std::nullopt, std::nullopt, reach);
    EXPECT_EQ(total.note, c.note);
    EXPECT_EQ(total.status, c.status);
    EXPECT_EQ(total.value, c.held == 0 ? std::nullopt : std::optional<double>(c.held));
    // Asked directly, the note depends on the count passed in, whatever this case's holds says.
    EXPECT_EQ(SeriesMath::reachNote(reach, 14), "Last 14 days, the most GitHub keeps.");
    // A chart of no day kept draws nothing and shows no figure either.
    const QueryResult chart = SeriesMath::answer(query(c.range, QueryKind::series), byDay, MetricUnit::count,
                                                 now_, tz_, std::nullopt, std::nullopt, reach);
    EXPECT_EQ(chart.value, c.held == 0 ? std::nullopt : std::optional<double>(c.held));
  }
}

}  // namespace
}  // namespace morvi
