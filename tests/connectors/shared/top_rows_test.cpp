#include "connectors/shared/top_rows.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvi::top_rows_test {

std::vector<Row> listed() {
  return {{.label = "b", .value = 5},   {.label = "zero", .value = 0},
          {.label = "a", .value = 5},   {.label = "nan", .value = std::numeric_limits<double>::quiet_NaN()},
          {.label = "top", .value = 9}, {.label = "minus", .value = -1},
          {.label = "c", .value = 5}};
}

std::vector<std::string> labels(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& row : rows) out.push_back(row.label);
  return out;
}

TEST(RankedRowsTest, RanksByValueWithTiesAndCapAsTheRuleSays) {
  struct Case {
    TopRowsRule rule;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {{.cap = 10}, {"top", "a", "b", "c", "zero", "minus"}},
      {{.cap = 10, .ties = RowTies::asListed}, {"top", "b", "a", "c", "zero", "minus"}},
      {{.cap = 10, .positiveOnly = true}, {"top", "a", "b", "c"}},
      {{.cap = 3}, {"top", "a", "b"}},
      {{.cap = 3, .ties = RowTies::asListed}, {"top", "b", "a"}},
      {{.cap = 0}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labels(topRows(listed(), c.rule)), c.labels) << c.rule.cap;
  }
}

}  // namespace morvi::top_rows_test
