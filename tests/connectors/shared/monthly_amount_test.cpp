#include "connectors/shared/monthly_amount.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvi {
namespace {

TEST(MonthlyAmountTest, RecurringPricesPerMonth) {
  struct Case {
    double amount;
    const char* interval;
    double count;
    double expected;
  };
  for (const Case& c : {
           Case{120, "year", 1, 10},
           Case{7, "WEEK", 2, 15.2184375},
           Case{10, "day", 0, 304.375},
           Case{100, "day", 2, 1521.875},
           Case{9, "quarter", 3, 3},
           Case{30, "month", 3, 10},
           Case{30, "month", -2, 30},
           Case{30, "Month", NAN, 30},
           Case{12000, "Year", 1, 1000},
       }) {
    SCOPED_TRACE(c.interval);
    EXPECT_DOUBLE_EQ(perMonth(c.amount, c.interval, c.count), c.expected);
  }
}

}  // namespace
}  // namespace morvi
