#include "connectors/revenue/state_answer.h"

#include <gtest/gtest.h>

#include "connectors/analytics/analytics_test_days.h"

namespace morvi::test {
namespace {

constexpr const char* kTrend = "The trend builds up on this computer, one point a day.";

class RevenueStateAnswer : public testing::Test {
 protected:
  RevenueStateAnswer() {
    project.id = "prj_1";
    ctx.cache = cache;
    ctx.now = afternoon();
  }

  QueryResult answer(QueryKind kind, double value, const std::string& range = "7d") {
    const Query query{.projectId = "prj_1", .metric = "mrr", .kind = kind, .range = range};
    return stateAnswer(query, value, project, ctx, MetricUnit::currency, "USD", "N.");
  }

  void keep(int offset, double value) { cache->setDaily("prj_1", "mrr", localKey(offset), value); }

  TimeZoneGuard zone{kAnalyticsZone};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>(Cache::inMemory);
  ProjectRecord project;
  FetchContext ctx;
};

std::vector<double> values(const QueryResult& result) {
  std::vector<double> vs;
  for (const Point& point : *result.series) vs.push_back(point.v);
  return vs;
}

TEST_F(RevenueStateAnswer, FirstSeriesShowsTodayAndKeepsOnePointADay) {
  const auto first = answer(QueryKind::series, 10);
  EXPECT_EQ(values(first), (std::vector<double>{0, 0, 0, 0, 0, 0, 10}));
  EXPECT_EQ(first.series->front().t, localDay(-6));
  EXPECT_EQ(first.value, 10);
  EXPECT_EQ(first.note, kTrend);
  EXPECT_EQ(first.currency, "USD");
  EXPECT_FALSE(first.previous.has_value());

  answer(QueryKind::total, 12);
  EXPECT_EQ(cache->daily("prj_1", "mrr", localKey(-400), localKey(0)),
            (std::vector<Cache::DayValue>{{localKey(0), 12}}));
}

TEST_F(RevenueStateAnswer, SeriesCarriesKeptValuesForward) {
  keep(-5, 2);
  keep(-3, 4);
  const auto series = answer(QueryKind::series, 7);
  EXPECT_EQ(values(series), (std::vector<double>{0, 2, 2, 4, 4, 4, 7}));
  EXPECT_EQ(series.note, "N.");
}

TEST_F(RevenueStateAnswer, TotalTakesTheLastPointBeforeItsWindow) {
  struct Case {
    std::vector<std::pair<int, double>> kept;
    std::optional<double> previous;
  };
  const std::vector<Case> cases{
      {{{-7, 5}, {-9, 3}}, 5}, {{{-9, 3}}, 3}, {{{-3, 8}}, std::nullopt}, {{}, std::nullopt}};
  for (const Case& c : cases) {
    cache->wipe();
    for (const auto& [offset, value] : c.kept) keep(offset, value);
    const auto total = answer(QueryKind::total, 9);
    EXPECT_EQ(total, (QueryResult{.status = "ok",
                                  .value = 9,
                                  .previous = c.previous,
                                  .unit = MetricUnit::currency,
                                  .currency = "USD",
                                  .asOf = afternoon(),
                                  .note = "N."}));
  }
}

TEST_F(RevenueStateAnswer, OtherKindsFailAndStoreNothing) {
  for (QueryKind kind : {QueryKind::list, QueryKind::realtime}) {
    const auto failed = answer(kind, 3);
    EXPECT_EQ(failed.error, "This source does not offer that metric in this shape.");
    EXPECT_EQ(failed.unit, MetricUnit::count);
  }
  EXPECT_TRUE(cache->daily("prj_1", "mrr", localKey(-400), localKey(0)).empty());
}

TEST(RevenueIsoTime, ReadsThePlatformsTimeStamps) {
  EXPECT_EQ(isoTime("2024-05-01T12:34:56.123456Z"), isoTime("2024-05-01T12:34:56.123Z"));
  EXPECT_EQ(isoTime("2024-05-01T12:34:56Z"), 1714566896);
  EXPECT_EQ(isoTime("2024-05-01T14:34:56+02:00"), 1714566896);
  EXPECT_NEAR(*isoTime("2024-05-01T12:34:56.123456+00:00"), 1714566896.123, 1e-6);
  EXPECT_EQ(isoTime("2024-05-01"), std::nullopt);
  EXPECT_EQ(isoTime(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace morvi::test
