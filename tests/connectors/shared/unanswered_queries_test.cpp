#include "connectors/shared/unanswered_queries.h"

#include <gtest/gtest.h>

namespace morvi {
namespace {

TEST(UnansweredQueriesTest, OnlyQueriesWithoutAResultFailAtTheFetchTime) {
  const Query answered{.projectId = "prj", .metric = "stars", .kind = QueryKind::total, .range = "7d"};
  const Query unanswered{.projectId = "prj", .metric = "forks", .kind = QueryKind::series, .range = "28d"};
  std::map<std::string, QueryResult> into;
  const QueryResult kept = QueryResult::empty(MetricUnit::count);
  into[answered.key()] = kept;

  failUnanswered({answered, unanswered}, into, 1234.5);
  EXPECT_EQ(into.size(), 2u);
  EXPECT_EQ(into.at(answered.key()), kept);
  const QueryResult& failed = into.at(unanswered.key());
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.error, "This source does not offer that metric in this shape.");
  EXPECT_EQ(failed.unit, MetricUnit::count);
  EXPECT_EQ(failed.asOf, 1234.5);
}

}  // namespace
}  // namespace morvi
