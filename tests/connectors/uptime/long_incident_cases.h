#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/query.h"
#include "core/model/query_result.h"
#include "support/analytics_test_days.h"

namespace morvi::test {

// When an incident began and ended.
struct IncidentTimes {
  double start = 0;
  double end = 0;
};

// An account whose incidents come newest first: `shortOnes` one-minute incidents, `perDay` on each
// day from day T back, then one incident that began at 01:00 of day T + `longFrom` and ran until
// 01:00 of day T + `longTo`. A listing cut just before that incident never learns of the downtime
// it adds to the days the listing read. The figures are those of the 7-day cards.
struct LongIncidentCase {
  const char* name;
  int perDay;
  int shortOnes;
  int longFrom;
  int longTo;
  bool monthCard;  // a 30-day downtime card beside them reads incidents 60 days back
  double downtime;
  std::optional<double> downtimeBefore;
  std::optional<std::string> downtimeNote;  // of the total, the chart and the list of incidents
  double count;
  std::optional<double> countBefore;
  std::optional<std::string> countNote;

  std::vector<IncidentTimes> newestFirst() const {
    std::vector<IncidentTimes> incidents;
    for (int day = 0; std::ssize(incidents) < shortOnes; --day) {
      for (int i = perDay - 1; i >= 0 && std::ssize(incidents) < shortOnes; --i) {
        const double start = berlinCalendar().day(day) + 300 + 600.0 * i;
        incidents.push_back({start, start + 60});
      }
    }
    incidents.push_back({berlinCalendar().day(longFrom) + 3600, berlinCalendar().day(longTo) + 3600});
    return incidents;
  }
};

// The cases of a service whose listing stops after `cap` incidents: cut with the oldest incident
// read 10 days back, cut with it 16 days back and a 30-day card beside the week, and read whole.
// Incident counts keep the days the listing read whole; downtime is never whole over a cut listing.
inline std::vector<LongIncidentCase> longIncidentCases(int cap) {
  const auto perDayReaching = [cap](int oldestDay) { return (cap - oldestDay) / (1 - oldestDay); };
  const int week = perDayReaching(-10);
  const int month = perDayReaching(-16);
  const std::string recent = "Only the most recent incidents were read.";
  const double longBefore = berlinCalendar().day(-9) + 3600 - berlinCalendar().day(-13);
  return {
      {"cut, the long incident runs into the week", week, cap, -11, -2, false, week * 7 * 60.0, std::nullopt,
       recent, week * 7.0, std::nullopt,
       "Only the most recent incidents were read, not the whole period before, so there is no comparison."},
      {"cut, the long incident runs into the week before, a month beside", month, cap, -17, -9, true,
       month * 7 * 60.0, std::nullopt, recent, month * 7.0, month * 7.0, std::nullopt},
      {"read whole", 10, 170, -17, -9, true, 10 * 7 * 60.0, 10 * 7 * 60.0 + longBefore, std::nullopt, 70, 70,
       std::nullopt},
  };
}

// Fetches a case's 7-day downtime total, downtime chart, list of recent incidents and incident
// count (with the 30-day downtime beside them where it has one) and checks what they show.
inline void expectWeekFigures(
    const LongIncidentCase& c,
    const std::function<std::map<std::string, QueryResult>(const std::vector<Query>&)>& fetch) {
  const auto weekly = [](const char* metric, QueryKind kind, std::optional<std::string> dimension = {}) {
    return Query{.projectId = "p", .metric = metric, .kind = kind, .range = "7d", .dimension = dimension};
  };
  const Query downtime = weekly("downtime", QueryKind::total);
  const Query chart = weekly("downtime", QueryKind::series);
  const Query list = weekly("downtime", QueryKind::list, "incidents");
  const Query count = weekly("incidents", QueryKind::total);
  std::vector<Query> queries{downtime, chart, list, count};
  if (c.monthCard) {
    Query month = downtime;
    month.range = "30d";
    queries.push_back(month);
  }
  const auto results = fetch(queries);
  EXPECT_EQ(results.at(downtime.key()).value, c.downtime);
  EXPECT_EQ(results.at(downtime.key()).previous, c.downtimeBefore);
  EXPECT_EQ(results.at(downtime.key()).note, c.downtimeNote);
  EXPECT_EQ(results.at(chart.key()).note, c.downtimeNote);
  EXPECT_EQ(results.at(list.key()).note, c.downtimeNote);
  EXPECT_EQ(results.at(list.key()).rows->size(), 12u);
  EXPECT_EQ(results.at(count.key()).value, c.count);
  EXPECT_EQ(results.at(count.key()).previous, c.countBefore);
  EXPECT_EQ(results.at(count.key()).note, c.countNote);
}

}  // namespace morvi::test
