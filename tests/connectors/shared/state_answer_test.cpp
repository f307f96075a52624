#include "connectors/shared/state_answer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/analytics_test_days.h"

namespace morvi::test {
namespace {

class StateAnswerTest : public testing::Test {
 protected:
  FetchContext at(double now) const {
    FetchContext ctx;
    ctx.cache = cache;
    ctx.now = now;
    return ctx;
  }

  static Query query(QueryKind kind, std::string range = "7d") {
    return {.projectId = "prj_pay", .metric = "mrr", .kind = kind, .range = std::move(range)};
  }

  ProjectRecord project() const {
    ProjectRecord record;
    record.id = "prj_pay";
    return record;
  }

  QueryResult answer(const Query& q, double value, double now = afternoon(),
                     std::optional<std::string> note = std::nullopt,
                     std::optional<std::string> cut = std::nullopt) const {
    return stateAnswer(q, value, project(), at(now), MetricUnit::currency, "USD", note, cut);
  }

  void keep(int offset, double value) { cache->setDaily("prj_pay", "mrr", localKey(offset), value); }

  static std::vector<double> values(const QueryResult& result) {
    std::vector<double> out;
    for (const Point& point : result.series.value_or(std::vector<Point>{})) out.push_back(point.v);
    return out;
  }

  TimeZoneGuard zone{kAnalyticsZone};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>(Cache::inMemory);
};

TEST_F(StateAnswerTest, TheFirstSeriesHasTodaysPointAndTheBuildUpNote) {
  const QueryResult first = answer(query(QueryKind::series), 42, afternoon(), "Shown in USD only.");
  EXPECT_EQ(first.status, "ok");
  EXPECT_EQ(first.value, 42);
  EXPECT_EQ(values(first), (std::vector<double>{0, 0, 0, 0, 0, 0, 42}));
  ASSERT_EQ(first.series->size(), 7u);
  EXPECT_EQ(first.series->front().t, localDay(-6));
  EXPECT_EQ(first.series->back().t, localDay(0));
  EXPECT_EQ(first.note, kTrendBuildsUp);
  EXPECT_EQ(first.previous, std::nullopt);
  EXPECT_EQ(first.currency, "USD");
  EXPECT_EQ(first.asOf, afternoon());
  EXPECT_EQ(cache->daily("prj_pay", "mrr", localKey(0), localKey(0)).front().value, 42);
}

TEST_F(StateAnswerTest, GapsRepeatTheLastKeptValueAndThreePointsEndTheNote) {
  keep(-12, 7);  // before the window: not carried into it
  keep(-4, 10);
  const QueryResult series = answer(query(QueryKind::series), 30, afternoon(), "caller's note");
  EXPECT_EQ(values(series), (std::vector<double>{0, 0, 10, 10, 10, 10, 30}));
  EXPECT_EQ(series.note, "caller's note");
  // A later answer of the same day replaces today's point.
  EXPECT_EQ(values(answer(query(QueryKind::series), 31, afternoon() + 3600)).back(), 31);
  EXPECT_EQ(cache->daily("prj_pay", "mrr", localKey(0), localKey(0)).size(), 1u);
}

TEST_F(StateAnswerTest, WhatACapCutIsNotedAlsoWhileTheTrendBuildsUp) {
  const std::string usd = "Shown in USD only.";
  const std::string cut = "Counts the first 4,000 active subscriptions only.";
  struct Case {
    const char* name;
    QueryKind kind;
    std::vector<int> kept;  // days with a point besides today
    std::optional<std::string> cut;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"series building up", QueryKind::series, {-3}, std::nullopt, kTrendBuildsUp},
           {"series building up, cut", QueryKind::series, {-3}, cut, cut + " " + kTrendBuildsUp},
           {"series of three points, cut", QueryKind::series, {-5, -3}, cut, cut + " " + usd},
           {"total, cut", QueryKind::total, {}, cut, cut + " " + usd},
       }) {
    SCOPED_TRACE(c.name);
    cache->wipe();
    for (const int offset : c.kept) keep(offset, 1);
    EXPECT_EQ(answer(query(c.kind), 2, afternoon(), usd, c.cut).note, c.expected);
  }
}

TEST_F(StateAnswerTest, PreviousValueIsTheNewestPointBeforeTheWindow) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> kept;
    std::optional<double> previous;
  };
  // The 7-day window starts on day -6; the previous window on day -13.
  for (const Case& c : std::vector<Case>{
           {"first day", {}, std::nullopt},
           {"the day before the window", {{-9, 3}, {-7, 5}, {-3, 8}}, 5},
           {"after a gap", {{-13, 2}, {-9, 3}}, 3},
           {"older than the previous window", {{-14, 2}}, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    cache->wipe();
    for (const auto& [offset, value] : c.kept) keep(offset, value);
    const QueryResult total = answer(query(QueryKind::total), 20, afternoon(), "note");
    EXPECT_EQ(total.previous, c.previous);
    EXPECT_EQ(total.value, 20);
    EXPECT_EQ(total.series, std::nullopt);
    EXPECT_EQ(total.note, "note");
  }
}

TEST_F(StateAnswerTest, YesterdayStillAnswersTheCurrentValue) {
  keep(-2, 4);
  const QueryResult total = answer(query(QueryKind::total, "yesterday"), 9);
  EXPECT_EQ(total.value, 9);
  EXPECT_EQ(total.previous, 4);
}

}  // namespace
}  // namespace morvi::test
