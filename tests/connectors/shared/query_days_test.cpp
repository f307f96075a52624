#include "connectors/shared/query_days.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_calendar.h"

namespace morvi::query_days_test {

using test::TestCalendar;

// Days counted in Berlin, fetched at 00:30 local time (still the day before in UTC).
const TestCalendar& berlin() {
  static const TestCalendar calendar("2026-05-15", "Europe/Berlin");
  return calendar;
}

Query asked(QueryKind kind, std::string range) {
  return {.projectId = "prj", .metric = "visitors", .kind = kind, .range = std::move(range)};
}

TEST(QueryDaysTest, TheEarliestStartFollowsTheRuleForPreviousWindows) {
  const double now = berlin().day(0) + 1800;
  const std::vector<Query> batch = {asked(QueryKind::series, "today"), asked(QueryKind::total, "yesterday")};
  const std::vector<Query> seriesOnly = {asked(QueryKind::series, "yesterday")};
  struct Case {
    const std::vector<Query>* queries;
    PreviousWindow previous;
    double expected;
  };
  const std::vector<Case> cases = {
      {&batch, PreviousWindow::always, berlin().day(-2)},
      {&batch, PreviousWindow::forTotals, berlin().day(-2)},
      {&batch, PreviousWindow::never, berlin().day(-1)},
      {&seriesOnly, PreviousWindow::always, berlin().day(-2)},
      {&seriesOnly, PreviousWindow::forTotals, berlin().day(-1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(earliestStart(*c.queries, now, berlin().zone(), {.previous = c.previous}), c.expected)
        << static_cast<int>(c.previous);
  }
}

TEST(QueryDaysTest, AnEmptyBatchStartsTodayOrNowAsTheRuleSays) {
  const double now = berlin().at(0, 14);
  EXPECT_EQ(earliestStart(std::vector<Query>{}, now, berlin().zone()), berlin().day(0));
  EXPECT_EQ(earliestStart(std::vector<const Query*>{}, now, berlin().zone(), {.empty = EmptyBatch::now}),
            now);
}

TEST(QueryDaysTest, WindowsAreCountedInTheGivenZone) {
  const double now = berlin().day(0) + 1800;
  const Query today = asked(QueryKind::total, "today");
  EXPECT_EQ(queryWindows(today, now, berlin().zone()).start, berlin().day(0));
  EXPECT_EQ(queryWindows(today, now, Days::utc()).start, TestCalendar("2026-05-14", "UTC").day(0));
}

}  // namespace morvi::query_days_test
