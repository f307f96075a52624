#include "connectors/shared/day_book_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/ai_test_days.h"

namespace morvi {
namespace {

// Day T is 2026-03-10 (UTC); the answers are made at noon.
using test::day;
using test::key;
const double kNoon = test::noon();

Query query(QueryKind kind, std::string range, std::string metric = "tokens") {
  return {.projectId = "prj",
          .metric = std::move(metric),
          .kind = kind,
          .range = std::move(range),
          .dimension = {}};
}

// Day T+offset holds tokens = 1 + (offset + 13), so every day's figure differs.
DayBook bookFrom(int first, int last) {
  DayBook book;
  for (int offset = first; offset <= last; ++offset) book.days[key(offset)].add("tokens", 14 + offset);
  return book;
}

double sumOf(int first, int last) {
  double sum = 0;
  for (int offset = first; offset <= last; ++offset) sum += 14 + offset;
  return sum;
}

TEST(DayBookFlowTest, TotalCarriesThePreviousWindowOnlyWhenItsFirstDayIsHeld) {
  const Query total = query(QueryKind::total, "7d");
  const QueryResult full =
      flow(total, bookFrom(-13, 0), std::nullopt, MetricUnit::tokens, std::nullopt, kNoon, std::nullopt);
  EXPECT_EQ(full.status, "ok");
  EXPECT_EQ(full.value, sumOf(-6, 0));
  EXPECT_EQ(full.previous, sumOf(-13, -7));
  EXPECT_EQ(full.asOf, kNoon);
  EXPECT_FALSE(full.series.has_value());
  EXPECT_FALSE(full.dataDate.has_value());

  const QueryResult partial =
      flow(total, bookFrom(-12, 0), std::nullopt, MetricUnit::tokens, std::nullopt, kNoon, std::nullopt);
  EXPECT_EQ(partial.value, sumOf(-6, 0));
  EXPECT_FALSE(partial.previous.has_value());

  // An entry without the metric is enough: the day was read.
  DayBook emptyFirst = bookFrom(-12, 0);
  emptyFirst.days[key(-13)];
  EXPECT_EQ(
      flow(total, emptyFirst, std::nullopt, MetricUnit::tokens, std::nullopt, kNoon, std::nullopt).previous,
      sumOf(-12, -7));
}

TEST(DayBookFlowTest, YesterdayEndsTheDayBeforeToday) {
  const Query yesterday = query(QueryKind::total, "yesterday");
  const QueryResult held =
      flow(yesterday, bookFrom(-2, 0), std::nullopt, MetricUnit::tokens, std::nullopt, kNoon, std::nullopt);
  EXPECT_EQ(held.value, 13);
  EXPECT_EQ(held.previous, 12);
  EXPECT_FALSE(
      flow(yesterday, bookFrom(-1, 0), std::nullopt, MetricUnit::tokens, std::nullopt, kNoon, std::nullopt)
          .previous.has_value());
}

TEST(DayBookFlowTest, SeriesOfAMissingMetricIsEmptyZeros) {
  const QueryResult result = flow(query(QueryKind::series, "28d", "messages"), bookFrom(-13, 0), std::nullopt,
                                  MetricUnit::count, std::nullopt, kNoon, std::nullopt);
  EXPECT_EQ(result.status, "empty");
  EXPECT_EQ(result.value, 0);
  ASSERT_TRUE(result.series.has_value());
  ASSERT_EQ(result.series->size(), 28u);
  EXPECT_EQ(result.series->front().t, day(-27));
  EXPECT_EQ(result.series->back(), (Point{.t = day(0), .v = 0}));
  EXPECT_FALSE(result.previous.has_value());
}

TEST(DayBookFlowTest, MetricArgumentCurrencyAndNoteAreUsed) {
  DayBook book;
  book.days[key(0)].add("cost", 2.5);
  book.days[key(-1)].add("cost", 1.5);
  const QueryResult result = flow(query(QueryKind::series, "7d", "spend"), book, std::string("cost"),
                                  MetricUnit::currency, std::string("EUR"), kNoon, std::string("a note"));
  EXPECT_EQ(result.status, "ok");
  EXPECT_EQ(result.value, 4);
  EXPECT_EQ(result.series->back().v, 2.5);
  EXPECT_EQ(result.unit, MetricUnit::currency);
  EXPECT_EQ(result.currency, "EUR");
  EXPECT_EQ(result.note, "a note");
}

TEST(DayBookLaggedTest, WindowEndsWithTheLastCompleteDay) {
  const QueryResult series =
      lagged(query(QueryKind::series, "7d"), bookFrom(-13, 0), day(-1), MetricUnit::tokens, std::nullopt,
             kNoon, std::string("Complete days only."));
  EXPECT_EQ(series.status, "ok");
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->front(), (Point{.t = day(-7), .v = 14 - 7}));
  EXPECT_EQ(series.series->back(), (Point{.t = day(-1), .v = 14 - 1}));
  EXPECT_EQ(series.value, sumOf(-7, -1));
  EXPECT_FALSE(series.previous.has_value());
  EXPECT_EQ(series.dataDate, key(-1));
  EXPECT_EQ(series.note, "Complete days only.");
  EXPECT_EQ(series.asOf, kNoon);

  for (const char* range : {"today", "yesterday"}) {
    SCOPED_TRACE(range);
    const QueryResult total = lagged(query(QueryKind::total, range), bookFrom(-13, 0), day(-1),
                                     MetricUnit::tokens, std::nullopt, kNoon, std::nullopt);
    EXPECT_EQ(total.value, 13);
    EXPECT_EQ(total.previous, 12);
    EXPECT_FALSE(lagged(query(QueryKind::total, range), bookFrom(-1, 0), day(-1), MetricUnit::tokens,
                        std::nullopt, kNoon, std::nullopt)
                     .previous.has_value());
  }
}

TEST(DayBookLaggedTest, ATotalBeyondADoublesRangeIsNoFigure) {
  DayBook book;
  for (int offset = -14; offset <= -1; ++offset) book.days[key(offset)].add("tokens", 1e308);
  const QueryResult total = lagged(query(QueryKind::total, "7d"), book, day(-1), MetricUnit::tokens,
                                   std::nullopt, kNoon, std::nullopt);
  EXPECT_FALSE(total.value.has_value());
  EXPECT_FALSE(total.previous.has_value());
  const QueryResult series = lagged(query(QueryKind::series, "7d"), book, day(-1), MetricUnit::tokens,
                                    std::nullopt, kNoon, std::nullopt);
  EXPECT_FALSE(series.value.has_value());
  EXPECT_EQ(series.series->back().v, 1e308);
}

// A service that keeps only its latest days and has kept none of a window's: neither the total
// nor the chart shows a 0 it never counted.
TEST(DayBookLaggedTest, AWindowOfNoDayKeptHasNoFigure) {
  const KeptDays kept{.service = "Supabase", .keeps = 7};
  for (const QueryKind kind : {QueryKind::total, QueryKind::series}) {
    const QueryResult result = lagged(query(kind, "7d"), bookFrom(-30, -20), day(-1), MetricUnit::count,
                                      std::nullopt, kNoon, std::nullopt, kept);
    EXPECT_EQ(result.status, "empty");
    EXPECT_EQ(result.value, std::nullopt);
    EXPECT_EQ(result.previous, std::nullopt);
  }
}

TEST(DayBookLaggedTest, EmptyBookGivesZeroTotalAndEmptySeries) {
  const QueryResult total = lagged(query(QueryKind::total, "30d"), DayBook{}, day(-1), MetricUnit::count,
                                   std::nullopt, kNoon, std::nullopt);
  EXPECT_EQ(total.status, "ok");
  EXPECT_EQ(total.value, 0);
  EXPECT_FALSE(total.previous.has_value());
  EXPECT_EQ(total.dataDate, key(-1));

  const QueryResult series = lagged(query(QueryKind::series, "30d"), DayBook{}, day(-1), MetricUnit::count,
                                    std::nullopt, kNoon, std::nullopt);
  EXPECT_EQ(series.status, "empty");
  EXPECT_EQ(series.series->size(), 30u);
}

}  // namespace
}  // namespace morvi
