#include "connectors/revenue/revenue_figures.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/analytics_test_days.h"

namespace morvi::revenue_figures_test {

using namespace morvi::test;

TEST(RevenueFigures, CurrentValuesAnswerTotalsAndSeriesOnly) {
  TimeZoneGuard zone{kAnalyticsZone};
  FetchContext ctx;
  ctx.cache = std::make_shared<Cache>(Cache::inMemory);
  ctx.now = afternoon();
  ProjectRecord project;
  project.id = "prj_rev";
  const auto answer = [&](QueryKind kind, double value) {
    return currentFigure({.projectId = "prj_rev", .metric = "mrr", .kind = kind, .range = "7d"}, value,
                         project, ctx, MetricUnit::currency, "USD", std::nullopt, std::nullopt);
  };
  for (QueryKind kind : {QueryKind::list, QueryKind::realtime, QueryKind::limit}) {
    const QueryResult failed = answer(kind, 3);
    EXPECT_EQ(failed.error, "This source does not offer that metric in this shape.");
    EXPECT_EQ(failed.unit, MetricUnit::count);
  }
  EXPECT_TRUE(ctx.cache->daily("prj_rev", "mrr", localKey(-30), localKey(0)).empty());

  EXPECT_EQ(answer(QueryKind::total, std::numeric_limits<double>::infinity()).value, 0);
  EXPECT_EQ(answer(QueryKind::series, 12).value, 12);
  EXPECT_EQ(ctx.cache->daily("prj_rev", "mrr", localKey(-30), localKey(0)),
            (std::vector<Cache::DayValue>{{localKey(0), 12}}));

  EXPECT_EQ(upperCurrency("eur"), "EUR");
  EXPECT_EQ(upperCurrency(std::nullopt), "USD");
}

}  // namespace morvi::revenue_figures_test
