#include "connectors/shared/metric_def.h"

#include <gtest/gtest.h>

namespace morvi::metric_def_test {

TEST(MetricDefTest, BuildersSetKindsAndOnlyTheNamedTraits) {
  EXPECT_EQ(dailyMetric("cost", "Cost", MetricUnit::currency, {.sensitive = true}),
            (MetricDef{.id = "cost",
                       .name = "Cost",
                       .unit = MetricUnit::currency,
                       .sensitive = true,
                       .kinds = {"total", "series"},
                       .lowerIsBetter = false}));
  EXPECT_EQ(stateMetric("subscribers", "Subscribers"),
            (MetricDef{.id = "subscribers", .name = "Subscribers", .kinds = {"total"}}));
  EXPECT_EQ(metric("response_time", "Response time", MetricUnit::duration, {"total", "series", "realtime"},
                   {.lowerIsBetter = true}),
            (MetricDef{.id = "response_time",
                       .name = "Response time",
                       .unit = MetricUnit::duration,
                       .kinds = {"total", "series", "realtime"},
                       .lowerIsBetter = true}));
}

}  // namespace morvi::metric_def_test
