#include "connectors/shared/listing_reach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/series_math.h"
#include "support/analytics_test_days.h"

namespace morvi::listing_reach_test {

using namespace morvi::test;

// Ten a day on each of the 30 days up to day T: a flat business, whose right change is none.
DayMap flat() {
  DayMap byDay;
  for (int d = 0; d < 30; ++d) byDay[localKey(-d)] = 10;
  return byDay;
}

Query asked(QueryKind kind, std::string range = "7d") {
  return {.projectId = "p", .metric = "orders", .kind = kind, .range = std::move(range)};
}

// A listing of Stripe's transactions that stopped (or not) with its oldest item at 10:00 of day
// T + `oldest`.
ListingReach reachTo(ListingStop stop, std::optional<int> oldest, std::string knownThrough = "") {
  ListingReach reach{.service = "Stripe", .items = "transactions", .stop = stop, .read = 4000};
  if (oldest) reach.reached(berlinCalendar().at(*oldest, 10));
  reach.knownThrough = std::move(knownThrough);
  return reach;
}

class ListingReachTest : public testing::Test {
 protected:
  // The answer over the flat days, confined to the reach, with the note it leads with.
  static QueryResult confined(const Query& query, const ListingReach& reach) {
    QueryResult result =
        SeriesMath::answer(query, flat(), MetricUnit::count, afternoon(), Days::currentZone(), {}, {});
    result.note = confineToReach(result, query, reach, afternoon(), Days::currentZone());
    return result;
  }

  TimeZoneGuard zone{kAnalyticsZone};
};

// A week's total is compared with the week before (days T-13 to T-7) only where the listing read
// that week whole: every day after the day of its oldest item.
TEST_F(ListingReachTest, ATotalKeepsOnlyWhatTheListingReadWhole) {
  const std::string partial = "More than 4,000 transactions in this period; the total is partial.";
  const std::string noComparison =
      "Stripe's list stopped at 4,000 transactions, inside the period before, so there is no comparison.";
  struct Case {
    const char* name;
    ListingReach reach;
    std::optional<double> previous;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"read whole", reachTo(ListingStop::whole, -13), 70, std::nullopt},
      {"read whole, nothing listed", reachTo(ListingStop::whole, std::nullopt), 70, std::nullopt},
      {"cut before the period before", reachTo(ListingStop::cap, -14), 70, std::nullopt},
      {"cut on its first day", reachTo(ListingStop::cap, -13), std::nullopt, noComparison},
      {"cut inside it", reachTo(ListingStop::cap, -9), std::nullopt, noComparison},
      {"cut on its last day", reachTo(ListingStop::cap, -7), std::nullopt, noComparison},
      {"cut inside the current week", reachTo(ListingStop::cap, -3), std::nullopt, partial},
      {"cut having read nothing", reachTo(ListingStop::cap, std::nullopt), std::nullopt, partial},
      {"repeated inside it", reachTo(ListingStop::repeated, -9), std::nullopt,
       "Stripe repeated a page after 4,000 transactions, inside the period before, so there is no "
       "comparison."},
      // Days up to T-8 known from an earlier reading, and a listing from then on cut at T-7.
      {"cut after the days known", reachTo(ListingStop::cap, -7, localKey(-8)), std::nullopt, noComparison},
      {"cut on the day after the days known", reachTo(ListingStop::cap, -7, localKey(-7)), 70, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryResult total = confined(asked(QueryKind::total), c.reach);
    EXPECT_EQ(total.value, 70);
    EXPECT_EQ(total.previous, c.previous);
    EXPECT_EQ(total.note, c.note);
  }
}

// A chart leaves out the days not read whole rather than show them as 0 or as the part read.
TEST_F(ListingReachTest, AChartStartsAtTheFirstDayReadWhole) {
  const QueryResult whole = confined(asked(QueryKind::series), reachTo(ListingStop::cap, -8));
  EXPECT_EQ(whole.series->size(), 7u);
  EXPECT_EQ(whole.note, std::nullopt);

  const QueryResult cut = confined(asked(QueryKind::series), reachTo(ListingStop::cap, -3));
  EXPECT_EQ(cut.series, (std::vector<Point>{{localDay(-2), 10}, {localDay(-1), 10}, {localDay(0), 10}}));
  EXPECT_EQ(cut.note,
            "More than 4,000 transactions in this period; the total is partial and the chart starts at the "
            "first day read whole.");
}

// A top list of a period cut short says so; one of a period read whole says nothing of the period
// before, which it does not show.
TEST_F(ListingReachTest, AListSaysOnlyWhenItsOwnPeriodWasCut) {
  QueryResult list;
  EXPECT_EQ(confineToReach(list, asked(QueryKind::list), reachTo(ListingStop::cap, -9), afternoon(),
                           Days::currentZone()),
            std::nullopt);
  EXPECT_EQ(confineToReach(list, asked(QueryKind::list), reachTo(ListingStop::cap, -6), afternoon(),
                           Days::currentZone()),
            "More than 4,000 transactions in this period; the total is partial.");
}

// A cut listing that reached no item read no day whole and has nothing to count: its answer shows
// no figure rather than a 0, and says why. So does a period wholly before the day a listing stopped
// in. Days an earlier reading knows keep what it counted.
TEST_F(ListingReachTest, AListingThatReadNothingShowsNoCount) {
  struct Case {
    const char* name;
    ListingReach reach;
    QueryKind kind;
    std::string status;
    std::optional<double> value, previous;
    std::optional<std::string> note;
    std::string range = "7d";
  };
  ListingReach none = reachTo(ListingStop::cap, std::nullopt);
  none.read = 0;
  ListingReach repeated = none;
  repeated.stop = ListingStop::repeated;
  ListingReach known = none;
  known.knownThrough = localKey(-1);
  ListingReach whole = none;
  whole.stop = ListingStop::whole;
  const Case cases[] = {
      {"cut at the cap", none, QueryKind::total, "empty", std::nullopt, std::nullopt,
       "Stripe's list stopped before any transactions could be read."},
      {"a repeated first page", repeated, QueryKind::total, "empty", std::nullopt, std::nullopt,
       "Stripe repeated a page before any transactions could be read."},
      {"a chart", none, QueryKind::series, "empty", std::nullopt, std::nullopt,
       "Stripe's list stopped before any transactions could be read."},
      {"days known from before", known, QueryKind::total, "ok", 70, std::nullopt,
       "Stripe's list stopped before any transactions could be read."},
      {"read whole", whole, QueryKind::total, "ok", 70, 70, std::nullopt},
      {"yesterday, stopped today", reachTo(ListingStop::cap, 0), QueryKind::total, "empty", std::nullopt,
       std::nullopt, "More than 4,000 transactions in this period; the total is partial.", "yesterday"},
      {"today, stopped inside it", reachTo(ListingStop::cap, 0), QueryKind::total, "ok", 10, std::nullopt,
       "More than 4,000 transactions in this period; the total is partial.", "today"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryResult result = confined(asked(c.kind, c.range), c.reach);
    EXPECT_EQ(result.status, c.status);
    if (c.kind == QueryKind::total) EXPECT_EQ(result.value, c.value);
    if (c.kind == QueryKind::series) EXPECT_EQ(result.series, std::vector<Point>{});
    EXPECT_EQ(result.previous, c.previous);
    EXPECT_EQ(result.note, c.note);
  }
}

}  // namespace morvi::listing_reach_test
