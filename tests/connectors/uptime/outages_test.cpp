/*
 * Checks how outage records become uptime figures: reading an incident's time from JSON, deciding
 * which queries need incidents and from which day on, splitting outages over local days, and
 * answering totals, series and lists. Instants are seconds since 1970 held as doubles, and days
 * are counted from today, so day(-6) to day(0) is a "7d" range. Counts and lists go by the day an
 * outage starts, while downtime goes by the days it overlaps. The reading passed last to answer()
 * says how much of the incident listing was seen, and it decides whether a figure may be compared
 * with the period before or needs a note.
 */
#include "connectors/uptime/outages.h"

#include <gtest/gtest.h>

#include "support/analytics_test_days.h"
#include "support/test_environment.h"

namespace morvi::outages_test {

using namespace morvi::test;

// In seconds, the unit of instants and of downtime figures alike.
constexpr double kHour = 3600;

// The defaults give a seven-day query without a dimension. That matters for lists, since a
// downtime list is answered only when its dimension is "incidents".
Query incidentQuery(std::string metric, QueryKind kind, std::string range = "7d",
                    std::optional<std::string> dimension = std::nullopt) {
  return {.projectId = "p",
          .metric = std::move(metric),
          .kind = kind,
          .range = std::move(range),
          .dimension = std::move(dimension)};
}

const Query kRecent = incidentQuery("downtime", QueryKind::list, "7d", "incidents");

class OutagesTest : public testing::Test {
 protected:
  // As a fixture member it is in place before a test body runs and is released after it, so the
  // midnights and day keys inside the body are computed in one fixed zone. The tests declared with
  // plain TEST touch no local day and do without it.
  TimeZoneGuard zone{kAnalyticsZone};
};

TEST(StampTest, ReadsSecondsMillisecondsAndInternetTimes) {
  struct Case {
    Json value;
    std::optional<double> expected;
  };
  // Numbers above 1e11 are taken as milliseconds, so 1'700'000'000'000 becomes 1'700'000'000. Text
  // needs a time of day as well as a date, and its offset counts: 08:15:30+02:00 is 06:15:30 UTC.
  // Digits inside a string, negative numbers and booleans give no instant rather than a wrong one.
  for (const Case& c : std::vector<Case>{
           {1'700'000'000, 1'700'000'000},
           {1'700'000'000'000LL, 1'700'000'000},
           {100'000'000'000LL, 100'000'000'000},  // exactly 1e11 is still seconds
           {"2024-03-01T08:15:30.250Z", 1709280930.25},
           {"2024-03-01T08:15:30+02:00", 1709273730},
           {"2024-03-01", std::nullopt},
           {"", std::nullopt},
           {"1700000000", std::nullopt},
           {nullptr, std::nullopt},
           {Json::object(), std::nullopt},
           {-5, std::nullopt},
           {1e300, std::nullopt},  // milliseconds beyond the year 9999
           {true, std::nullopt},
       }) {
    SCOPED_TRACE(c.value.dump());
    const Json object{{"at", c.value}};
    EXPECT_EQ(Stamp::parse(object, "at"), c.expected);
  }
  // A missing member and a value that is no object at all both read as no time, so callers need
  // not check the shape first.
  EXPECT_EQ(Stamp::parse(Json::object(), "at"), std::nullopt);
  EXPECT_EQ(Stamp::parse(Json::array(), "at"), std::nullopt);
}

TEST(IncidentQueryTest, ListsAndIncidentFigures) {
  // The list kind is enough here, even for uptime. This check is wider than what answer() accepts,
  // so passing it does not promise an answer.
  EXPECT_TRUE(isIncidentQuery(incidentQuery("uptime", QueryKind::list)));
  EXPECT_TRUE(isIncidentQuery(incidentQuery("incidents", QueryKind::series)));
  EXPECT_TRUE(isIncidentQuery(incidentQuery("downtime", QueryKind::total)));
  EXPECT_FALSE(isIncidentQuery(incidentQuery("downtime", QueryKind::realtime)));
  EXPECT_FALSE(isIncidentQuery(incidentQuery("uptime", QueryKind::total)));
}

TEST_F(OutagesTest, EarliestInstantTheQueriesNeed) {
  const double now = berlinCalendar().at(0, 14);
  // A total is compared with the period before it, so seven days (day -6 to day 0) need seven
  // more, back to day -13.
  EXPECT_EQ(Outages::earliest({incidentQuery("incidents", QueryKind::total)}, now),
            berlinCalendar().day(-13));
  // A series has no comparison and needs only its own 30 days, back to day -29. The earliest need
  // among the queries wins, here -29 over -13.
  EXPECT_EQ(Outages::earliest({incidentQuery("incidents", QueryKind::total),
                               incidentQuery("incidents", QueryKind::series, "30d")},
                              now),
            berlinCalendar().day(-29));
  // Downtime reaches a week further back: an incident that began before its days may end in them.
  EXPECT_EQ(Outages::earliest({incidentQuery("downtime", QueryKind::series, "30d")}, now),
            berlinCalendar().day(-36));
  // Today's total compares with day -1, and the extra week for downtime takes that back to day -8.
  EXPECT_EQ(Outages::earliest({incidentQuery("downtime", QueryKind::total, "today")}, now),
            berlinCalendar().day(-8));
  // A list picks incidents by their start, so even for downtime it needs neither the extra week
  // nor a period before.
  EXPECT_EQ(Outages::earliest({incidentQuery("downtime", QueryKind::list, "today", "incidents")}, now),
            berlinCalendar().day(0));
  EXPECT_EQ(Outages::earliest({}, now), std::nullopt);
}

TEST_F(OutagesTest, DowntimeIsCutAtLocalMidnightsAndEndsNow) {
  const double now = berlinCalendar().day(0) + 1 * kHour;
  const std::vector<Outage> outages{
      {.start = berlinCalendar().day(-3) + 23.5 * kHour,
       .end = berlinCalendar().day(-2) + 0.5 * kHour,
       .label = "a"},
      {.start = berlinCalendar().day(-1) + 22 * kHour, .end = std::nullopt, .label = "open"},
      {.start = berlinCalendar().day(-5), .end = berlinCalendar().day(-6), .label = "ends before it starts"},
      {.start = berlinCalendar().day(-4), .end = now + 5 * kHour, .label = "ends after now"}};
  // The last argument is the first day whose downtime is wanted. At 01:00 today both the open
  // outage and the one with an end in the future are cut off at now.
  const Outages::ByDay days = Outages::byDay(outages, now, berlinCalendar().day(-13));
  EXPECT_EQ(days.count.at(berlinCalendar().key(-3)), 1);
  // Outage "a" runs past midnight into day -2 but counts once, on the day it began.
  EXPECT_EQ(days.count.count(berlinCalendar().key(-2)), 0u);
  EXPECT_EQ(days.count.at(berlinCalendar().key(-5)), 1);
  // Outage "a" gives the half hour from 23:30 to midnight, and the outage that began on day -4
  // gives the whole day.
  EXPECT_EQ(days.seconds.at(berlinCalendar().key(-3)), 1800 + 24 * kHour);
  EXPECT_EQ(days.seconds.at(berlinCalendar().key(-4)), 24 * kHour);
  EXPECT_EQ(days.seconds.at(berlinCalendar().key(-2)), 1800 + 24 * kHour);
  // Overlapping outages add up and are not merged, so a day can hold more than 24 hours: 24 from
  // one and the 2 after 22:00 from the other.
  EXPECT_EQ(days.seconds.at(berlinCalendar().key(-1)), 24 * kHour + 2 * kHour);
  EXPECT_EQ(days.seconds.at(berlinCalendar().key(0)), 2 * kHour);  // two outages still running at 01:00
  // An outage whose end precedes its start still counts as an incident, but adds no downtime. The
  // day is then missing from the map instead of holding zero or a negative figure.
  EXPECT_EQ(days.seconds.count(berlinCalendar().key(-5)), 0u);
}

TEST_F(OutagesTest, AnOutageOpenSinceLongAgoWalksOnlyTheAskedDays) {
  const double now = berlinCalendar().at(0, 14);
  // A start of 0 is a real instant, not a missing one. Walking every day since then would fill
  // thousands of entries, so the walk starts at the first day asked for.
  const Outages::ByDay days =
      Outages::byDay({{.start = 0, .end = std::nullopt, .label = "1970"}}, now, berlinCalendar().day(-1));
  EXPECT_EQ(days.seconds.size(), 2u);
  EXPECT_EQ(days.seconds.at(berlinCalendar().key(-1)), 24 * kHour);
  // The first day limits only the downtime. The count still falls on the start day, however long
  // ago that was.
  EXPECT_EQ(days.count.at("1970-01-01"), 1);

  const auto total = Outages::answer(incidentQuery("downtime", QueryKind::total, "today"),
                                     {{.start = 0, .end = std::nullopt, .label = "1970"}}, now, {});
  ASSERT_TRUE(total);
  // Today has run for 14 hours so far, while the previous figure is the whole of yesterday.
  EXPECT_EQ(total->value, 14 * kHour);
  EXPECT_EQ(total->previous, 24 * kHour);
}

TEST_F(OutagesTest, RecentIncidentsNewestFirstAtMostTwelve) {
  const double now = berlinCalendar().at(0, 14);
  std::vector<Outage> outages;
  for (int i = 0; i < 15; ++i) {
    outages.push_back({.start = berlinCalendar().day(-6) + i * kHour,
                       .end = berlinCalendar().day(-6) + i * kHour + 60,
                       .label = "i" + std::to_string(i)});
  }
  // It ties with "i14" on its start, which shows that outages with equal starts keep their order
  // in the input.
  outages.push_back({.start = berlinCalendar().day(-6) + 14 * kHour,
                     .end = std::nullopt,
                     .label = "same start, later in list"});
  outages.push_back({.start = berlinCalendar().day(-9), .end = std::nullopt, .label = "before the window"});

  const auto answer = Outages::answer(kRecent, outages, now, {});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->rows->size(), 12u);
  // The value is how long the outage lasted in seconds. The extra text is the start day of a
  // finished outage, or "ongoing" for an open one, whose length is measured up to now.
  EXPECT_EQ(answer->rows->at(0), (Row{.label = "i14", .value = 60, .extra = berlinCalendar().key(-6)}));
  EXPECT_EQ(answer->rows->at(1), (Row{.label = "same start, later in list",
                                      .value = now - (berlinCalendar().day(-6) + 14 * kHour),
                                      .extra = "ongoing"}));
  // Row 0 is i14 and row 1 the tied outage, so row n from there on is i(15 - n) and the twelfth
  // row is i4.
  EXPECT_EQ(answer->rows->at(11).label, "i4");
  EXPECT_EQ(answer->status, "ok");
  EXPECT_EQ(answer->unit, MetricUnit::duration);
  // Leaving out rows past the twelfth adds no note, as a note tells only of incidents that could
  // not be read.
  EXPECT_EQ(answer->note, std::nullopt);

  // A listing cut before it read any incident read no day whole.
  const auto none = Outages::answer(kRecent, {}, now, {.reach = {.stop = ListingStop::cap}});
  ASSERT_TRUE(none);
  // The rows are present but empty, and the note remains, so an empty list is not mistaken for a
  // period without incidents.
  EXPECT_EQ(*none, (QueryResult{.status = "empty",
                                .rows = std::vector<Row>{},
                                .unit = MetricUnit::duration,
                                .asOf = now,
                                .note = "Only the most recent incidents were read."}));
}

TEST_F(OutagesTest, FiguresOfACutListingKeepOnlyTheDaysItReadWholeAndOtherShapesGetNothing) {
  const double now = berlinCalendar().at(0, 14);
  const std::vector<Outage> outages{
      {.start = berlinCalendar().day(-1), .end = berlinCalendar().day(-1) + 600, .label = "x"},
      {.start = berlinCalendar().day(-9), .end = berlinCalendar().day(-9) + 60, .label = "y"}};
  const ListingReach toDayNine{.stop = ListingStop::cap, .stoppedAt = berlinCalendar().day(-9)};
  const auto count =
      Outages::answer(incidentQuery("incidents", QueryKind::total), outages, now, {.reach = toDayNine});
  ASSERT_TRUE(count);
  // Reading stopped at day -9, so day -6 to day 0 were read whole and "x" counts. The period
  // before starts at day -13 and was read only in part, so its figure is withheld.
  EXPECT_EQ(count->value, 1);
  EXPECT_EQ(count->previous, std::nullopt);
  EXPECT_EQ(
      count->note,
      "Only the most recent incidents were read, not the whole period before, so there is no comparison.");
  // With the default reading nothing was cut, so "y" on day -9 becomes the previous figure.
  const auto whole = Outages::answer(incidentQuery("incidents", QueryKind::total), outages, now, {});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->previous, 1);
  EXPECT_EQ(whole->note, std::nullopt);
  const auto series = Outages::answer(incidentQuery("downtime", QueryKind::series), outages, now, {});
  ASSERT_TRUE(series);
  // The series starts at day -6, which puts day -1 at index 5.
  EXPECT_EQ(series->series->at(5), (Point{.t = berlinCalendar().day(-1), .v = 600}));
  EXPECT_EQ(series->unit, MetricUnit::duration);

  // A listing read whole without every incident still open: downtime says so and compares with
  // nothing, while counts and the incidents listed by start are whole.
  const Outages::Reading openUnread{.openWhole = false};
  const auto downtime =
      Outages::answer(incidentQuery("downtime", QueryKind::total), outages, now, openUnread);
  ASSERT_TRUE(downtime);
  // The 600 seconds of "x" are still shown, but the 60 seconds of "y" are not offered as a
  // comparison, since an open incident that was not read could add to either period.
  EXPECT_EQ(downtime->value, 600);
  EXPECT_EQ(downtime->previous, std::nullopt);
  EXPECT_EQ(downtime->note, "Not every incident still open could be read, so the downtime is partial.");
  EXPECT_EQ(Outages::answer(incidentQuery("incidents", QueryKind::total), outages, now, openUnread)->note,
            std::nullopt);
  EXPECT_EQ(Outages::answer(kRecent, outages, now, openUnread)->note, std::nullopt);

  // These get no result at all, which differs from an "empty" one. Incidents can be listed only
  // under the downtime metric, and only with the dimension set.
  for (const Query& query :
       {incidentQuery("incidents", QueryKind::list, "7d", "incidents"),
        incidentQuery("downtime", QueryKind::list), incidentQuery("uptime", QueryKind::total),
        incidentQuery("incidents", QueryKind::realtime)}) {
    EXPECT_EQ(Outages::answer(query, outages, now, {}), std::nullopt) << query.key();
  }
}

}  // namespace morvi::outages_test
