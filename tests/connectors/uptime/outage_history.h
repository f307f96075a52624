#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/days.h"
#include "support/test_calendar.h"
#include "support/test_environment.h"

namespace morvi::test {

// One incident of an account's history, by its id in the service.
struct PastIncident {
  std::string id;
  double start = 0;
  std::optional<double> end;  // none while it is open
};

// An account whose downtime spans more than any window asks for, in one zone, seen at 15:35 of
// day T: a monitor down since `openSince` (days from T, at 06:00) and still down, ten-minute
// outages of other monitors at 03:00 of every second day over the last 120 days, and an outage
// from 01:00 of day T - 16 (three days before a week's period before) to 01:00 of day T - 4.
struct OutageAccount {
  TestCalendar calendar;
  int openSince;

  double now() const { return calendar.day(0) + 15 * 3600 + 35 * 60; }

  std::vector<PastIncident> newestFirst() const {
    std::vector<PastIncident> incidents;
    const auto add = [&](double start, std::optional<double> end) {
      incidents.push_back({std::to_string(900000 + incidents.size()), start, end});
    };
    add(calendar.day(openSince) + 6 * 3600, std::nullopt);
    for (int day = 0; day >= -120; day -= 2)
      add(calendar.day(day) + 3 * 3600, calendar.day(day) + 3 * 3600 + 600);
    add(calendar.day(-16) + 3600, calendar.day(-4) + 3600);
    std::ranges::stable_sort(incidents,
                             [](const PastIncident& a, const PastIncident& b) { return a.start > b.start; });
    return incidents;
  }

  // The incident still open.
  PastIncident open() const {
    const auto incidents = newestFirst();
    return *std::ranges::find_if(incidents, [](const PastIncident& incident) { return !incident.end; });
  }

  // Seconds of downtime between two instants, every incident counted on every second it spans.
  double downtime(double from, double to) const {
    double seconds = 0;
    for (const PastIncident& incident : newestFirst()) {
      const double stop = std::min(incident.end.value_or(now()), now());
      seconds += std::max(0.0, std::min(stop, to) - std::max(incident.start, from));
    }
    return seconds;
  }
};

// The far zones the figures are checked in: a day ahead of UTC, behind it, and off the hour.
inline std::vector<std::string> farZones() {
  return {"Pacific/Kiritimati", "America/Adak", "Asia/Kathmandu"};
}

// The queries of one card set and how they must come back over an account read in full.
struct OutageCardSet {
  const char* name;
  std::vector<Query> queries;
};

inline std::vector<OutageCardSet> outageCardSets() {
  const auto downtime = [](QueryKind kind, const char* range) {
    return Query{.projectId = "p", .metric = "downtime", .kind = kind, .range = range};
  };
  return {
      {"downtime today alone", {downtime(QueryKind::total, "today")}},
      {"downtime of 7 days alone, total and chart",
       {downtime(QueryKind::total, "7d"), downtime(QueryKind::series, "7d")}},
      {"beside a 90-day card", {downtime(QueryKind::total, "7d"), downtime(QueryKind::total, "90d")}},
  };
}

// Checks each downtime figure against the account's whole history: totals with their previous
// period, charts day by day, no note.
inline void expectWholeDowntime(const OutageAccount& account, const std::vector<Query>& queries,
                                const std::map<std::string, QueryResult>& results) {
  const TimeZone zone = account.calendar.zone();
  for (const Query& query : queries) {
    SCOPED_TRACE(query.key());
    const QueryResult& result = results.at(query.key());
    const DayWindow window = Days::windows(query.range, account.now(), zone);
    EXPECT_EQ(result.note, std::nullopt);
    EXPECT_DOUBLE_EQ(*result.value, account.downtime(window.start, window.end));
    if (query.kind == QueryKind::total) {
      ASSERT_TRUE(result.previous);
      EXPECT_DOUBLE_EQ(*result.previous, account.downtime(window.prevStart, window.prevEnd));
      continue;
    }
    ASSERT_EQ(result.series->size(), static_cast<size_t>(window.days));
    for (int day = 0; day < window.days; ++day) {
      const double start = Days::add(day, window.start, zone);
      EXPECT_DOUBLE_EQ(result.series->at(day).v, account.downtime(start, Days::add(1, start, zone)))
          << Days::string(start, zone);
    }
  }
}

// Runs every card set over the account with the monitor down for 100 days, and over one whose
// monitor went down this morning (both readings bring that incident), in each far zone.
// `fetch` serves the account and fetches the queries at its now.
inline void expectDowntimeOfEveryOutage(
    const std::function<std::map<std::string, QueryResult>(const OutageAccount&, const std::vector<Query>&)>&
        fetch) {
  for (const std::string& zoneName : farZones()) {
    const TimeZoneGuard zone(zoneName);
    for (const int openSince : {-100, 0}) {
      const OutageAccount account{TestCalendar("2026-05-15", zoneName), openSince};
      for (const OutageCardSet& cards : outageCardSets()) {
        SCOPED_TRACE(zoneName + ", down since day " + std::to_string(openSince) + ", " + cards.name);
        expectWholeDowntime(account, cards.queries, fetch(account, cards.queries));
      }
    }
    // The monitor down all of yesterday: the figure the user sees first.
    const OutageAccount account{TestCalendar("2026-05-15", zoneName), -100};
    const std::vector<Query> today = outageCardSets().front().queries;
    EXPECT_EQ(fetch(account, today).at(today.front().key()).previous, 86400) << zoneName;
  }
}

// Fetches a week's downtime and incident count over an account with one incident this week and
// more open than can be read: the downtime says so and compares with nothing, while the count, by
// start day, keeps its comparison.
inline void expectDowntimePartialCountWhole(
    const std::function<std::map<std::string, QueryResult>(const std::vector<Query>&)>& fetch) {
  const Query downtime{.projectId = "p", .metric = "downtime", .kind = QueryKind::total, .range = "7d"};
  const Query count{.projectId = "p", .metric = "incidents", .kind = QueryKind::total, .range = "7d"};
  const auto results = fetch({downtime, count});
  EXPECT_EQ(results.at(downtime.key()).note,
            "Not every incident still open could be read, so the downtime is partial.");
  EXPECT_EQ(results.at(downtime.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(count.key()).value, 1);
  EXPECT_EQ(results.at(count.key()).previous, 0);
  EXPECT_EQ(results.at(count.key()).note, std::nullopt);
}

}  // namespace morvi::test
