/*
 * Checks how Days turns instants, held as seconds since 1970 in UTC, into local day keys, day
 * starts, shifted instants and reporting windows. Expected values are written in UTC through at,
 * so each zone's offset shows as a shifted hour. Most cases lie around clock changes, where a
 * local day has 23 or 25 hours or lacks a midnight. One test walks through such periods and
 * compares the keys with the C library's, which takes its zone from the TZ environment variable,
 * so that variable and the zone passed to Days must agree.
 */
#include "core/support/days.h"

#include <date/tz.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_environment.h"

namespace morvi {
namespace {

// An instant given as a UTC calendar time.
double at(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  // The hour and minute are added as plain UTC seconds: at(1970, 1, 2, 1) is 86400 + 3600 = 90000.
  const date::sys_days day{date::year(y) / date::month(m) / date::day(d)};
  return static_cast<double>(day.time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60;
}

// An unknown name records a failure but does not stop the test. The null it then returns is read
// by Days as UTC, so later mismatches in the same test may only be a consequence.
TimeZone zoneNamed(const char* name) {
  const auto found = Days::zone(name);
  EXPECT_TRUE(found.has_value()) << name;
  return found.value_or(nullptr);
}

// The key glibc's own localtime gives for an instant in the zone of $TZ, as an oracle independent
// of the tz library.
std::string libcKey(double instant) {
  // A cast alone rounds toward zero: -0.5 would become 0 and land on 1 January 1970 instead of the
  // day before.
  const auto seconds = static_cast<time_t>(std::floor(instant));
  tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST(Days, KeysAndDayStarts) {
  struct Case {
    const char* zone;
    double instant;
    const char* key;
    double start;
  };
  // The Kolkata row shows the scheme: 18:29 UTC plus 5:30 is 23:59 on 1 March, and that local day
  // began at 18:30 UTC on 28 February.
  const std::vector<Case> cases = {
      {"Etc/UTC", at(2025, 3, 1) + 0.5, "2025-03-01", at(2025, 3, 1)},
      {"Europe/Berlin", at(2025, 2, 28, 23, 30), "2025-03-01", at(2025, 2, 28, 23)},
      {"America/Los_Angeles", at(2025, 3, 1, 5), "2025-02-28", at(2025, 2, 28, 8)},
      {"Asia/Kolkata", at(2025, 3, 1, 18, 29), "2025-03-01", at(2025, 2, 28, 18, 30)},
      // Havana skips midnight: the day begins at 01:00 daylight time.
      {"America/Havana", at(2015, 3, 8, 12), "2015-03-08", at(2015, 3, 8, 5)},
      // Havana repeats the hour after midnight: both 00:30 belong to the day that began at the first.
      {"America/Havana", at(2015, 11, 1, 4, 30), "2015-11-01", at(2015, 11, 1, 4)},
      {"America/Havana", at(2015, 11, 1, 5, 30), "2015-11-01", at(2015, 11, 1, 4)},
      // São Paulo turns midnight back to 23:00: the repeated hour still belongs to the earlier day.
      {"America/Sao_Paulo", at(2015, 2, 22, 2, 30), "2015-02-21", at(2015, 2, 21, 2)},
      {"America/Sao_Paulo", at(2015, 2, 22, 3, 30), "2015-02-22", at(2015, 2, 22, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.key);
    const auto tz = zoneNamed(c.zone);
    // Both ways to a key must agree, and so must both ways to a day start, one from an instant and
    // one from the key.
    EXPECT_EQ(Days::string(c.instant, tz), c.key);
    EXPECT_EQ(Days::formatter(tz).string(c.instant), c.key);
    EXPECT_EQ(Days::startOfDay(c.instant, tz), c.start);
    EXPECT_EQ(Days::date(c.key, tz), c.start);
  }
}

TEST(Days, NullZoneReadsAsUtc) {
  EXPECT_EQ(Days::string(at(2025, 3, 1, 23, 59), nullptr), "2025-03-01");
  EXPECT_EQ(Days::date("2025-03-01", nullptr), at(2025, 3, 1));
  EXPECT_EQ(Days::windows("today", at(2025, 3, 1, 12), nullptr).end, at(2025, 3, 2));
}

TEST(Days, KeyOfEveryInstantAgreesWithTheSystemClockAndItsDayStart) {
  const char* zones[] = {"Europe/Berlin", "America/Havana",      "America/Sao_Paulo",
                         "Asia/Beirut",   "Australia/Lord_Howe", "Pacific/Chatham"};
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    // libcKey reads its zone from the environment, while the Days calls get theirs as an argument,
    // so both are set from the same name.
    test::TimeZoneGuard guard(name);
    const auto tz = zoneNamed(name);
    // One formatter serves the whole walk through this zone, so a result it gave for one day must
    // not carry over into the next.
    auto formatter = Days::formatter(tz);
    // Both clock changes of 2015 in either hemisphere, every 17 minutes over a few days.
    for (const double from :
         {at(2015, 2, 19), at(2015, 3, 6), at(2015, 3, 26), at(2015, 10, 2), at(2015, 10, 22)}) {
      // 17 minutes does not divide an hour, so the samples drift through different minutes of it.
      // Four days make 339 steps for each starting date.
      for (double t = from; t < from + 4 * 86400; t += 17 * 60) {
        const auto key = Days::string(t, tz);
        ASSERT_EQ(key, libcKey(t)) << static_cast<int64_t>(t);
        ASSERT_EQ(formatter.string(t), key);
        const double start = Days::startOfDay(t, tz);
        // Together the three checks pin the start down: it is not after t, it lies in the same
        // day, and one second earlier is another day.
        ASSERT_LE(start, t);
        ASSERT_EQ(Days::string(start, tz), key);
        ASSERT_NE(Days::string(start - 1, tz), key);
      }
    }
  }
}

TEST(Days, DateAcceptsOnlyExactDayKeys) {
  const auto tz = zoneNamed("Europe/Berlin");
  EXPECT_EQ(Days::date("2024-02-29", tz), at(2024, 2, 28, 23));
  // Besides wrong lengths and separators, the list has well-shaped keys for days that do not
  // exist, year 0000, full-width digits, and a plus sign in the place of a digit.
  for (const char* text : {"", "2025-3-01", "2025-03-1", "2025-02-29", "2025-13-01", "2025-00-10",
                           "0000-01-01", "20250301", "2025/03/01", " 2025-03-01", "2025-03-01 ",
                           "2025-03-01T00:00:00Z", "２０２５-03-01", "+025-03-01", "14d"}) {
    EXPECT_EQ(Days::date(text, tz), std::nullopt) << text;
  }
}

TEST(Days, AddKeepsTheLocalTimeOfDay) {
  struct Case {
    const char* zone;
    double from;
    int n;
    double expected;
  };
  // The day's first instant maps to the first instant of the target day, even where its clock time
  // differs. From 8 March in Havana, which begins at 01:00, one day on gives 00:00 on 9 March
  // (04:00 UTC), not 01:00. Half an hour later the instant is an ordinary 01:30 and keeps that
  // time, along with its fraction of a second.
  const std::vector<Case> cases = {
      {"Europe/Berlin", at(2025, 3, 1, 11) + 0.25, 0, at(2025, 3, 1, 11) + 0.25},
      {"Europe/Berlin", at(2025, 3, 1, 11), -1, at(2025, 2, 28, 11)},
      {"Europe/Berlin", at(2024, 3, 1, 11), -1, at(2024, 2, 29, 11)},
      {"Europe/Berlin", at(2025, 3, 1, 11), 365, at(2026, 3, 1, 11)},
      // Across the spring change the day is 23 hours long, across the autumn change 25.
      {"Europe/Berlin", at(2025, 3, 29, 11), 1, at(2025, 3, 30, 10)},
      {"Europe/Berlin", at(2025, 10, 25, 10), 1, at(2025, 10, 26, 11)},
      {"Europe/Berlin", at(2025, 3, 30, 10), -1, at(2025, 3, 29, 11)},
      // 02:30 does not exist on 30 March: it moves forward by the skipped hour to 03:30.
      {"Europe/Berlin", at(2025, 3, 29, 1, 30), 1, at(2025, 3, 30, 1, 30)},
      // 02:30 occurs twice on 26 October: the first one (summer time) is taken.
      {"Europe/Berlin", at(2025, 10, 25, 0, 30), 1, at(2025, 10, 26, 0, 30)},
      // Havana 8 March 2015 has no midnight; its first instant is 01:00.
      {"America/Havana", at(2015, 3, 7, 5), 1, at(2015, 3, 8, 5)},
      {"America/Havana", at(2015, 3, 7, 5), 2, at(2015, 3, 9, 4)},
      {"America/Havana", at(2015, 3, 8, 5), 1, at(2015, 3, 9, 4)},
      {"America/Havana", at(2015, 3, 8, 5), -1, at(2015, 3, 7, 5)},
      {"America/Havana", at(2015, 3, 8, 5, 30) + 0.5, 1, at(2015, 3, 9, 5, 30) + 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(static_cast<int64_t>(c.from)) + " " +
                 std::to_string(c.n));
    EXPECT_EQ(Days::add(c.n, c.from, zoneNamed(c.zone)), c.expected);
  }
}

TEST(Days, InstantsOffTheCalendarAreKept) {
  const auto tz = zoneNamed("Europe/Berlin");
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Such instants have no calendar day, so the key is empty and add returns its input.
  for (const double instant : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300}) {
    EXPECT_EQ(Days::string(instant, tz), "");
    EXPECT_EQ(Days::formatter(tz).string(instant), "");
    const double added = Days::add(1, instant, tz);
    // NaN is unequal to itself, so it needs its own test.
    EXPECT_TRUE(added == instant || (std::isnan(added) && std::isnan(instant)));
  }
  // A result outside years 1 to 9999 leaves the instant as it was: 29 December 9999 plus 3 days
  // would be in year 10000, and 3 January of year 1 minus 3 days in year 0.
  EXPECT_EQ(Days::add(3, at(9999, 12, 29), tz), at(9999, 12, 29));
  EXPECT_EQ(Days::add(-3, at(1, 1, 3), tz), at(1, 1, 3));
  EXPECT_EQ(Days::add(1'000'000'000, at(2025, 3, 1), tz), at(2025, 3, 1));
  EXPECT_EQ(Days::string(at(9999, 12, 29, 12), tz), "9999-12-29");
}

TEST(Days, WindowsOfEveryRange) {
  struct Case {
    const char* range;
    DayWindow expected;
  };
  // Berlin, Monday 31 March 2025 at noon; Sunday 30 March had 23 hours.
  const auto tz = zoneNamed("Europe/Berlin");
  const double now = at(2025, 3, 31, 10);
  // Each window holds start and end, then the start and end of the equally long period before it,
  // then the number of days. "7d" counts today, so it runs from 25 March to the end of 31 March,
  // local time, and the earlier period ends where it starts. The last three ranges are not
  // recognised and give the same result as "7d"; note that "7D" is among them, so case matters.
  const std::vector<Case> cases = {
      {"today", {at(2025, 3, 30, 22), at(2025, 3, 31, 22), at(2025, 3, 29, 23), at(2025, 3, 30, 22), 1}},
      {"yesterday", {at(2025, 3, 29, 23), at(2025, 3, 30, 22), at(2025, 3, 28, 23), at(2025, 3, 29, 23), 1}},
      {"7d", {at(2025, 3, 24, 23), at(2025, 3, 31, 22), at(2025, 3, 17, 23), at(2025, 3, 24, 23), 7}},
      {"28d", {at(2025, 3, 3, 23), at(2025, 3, 31, 22), at(2025, 2, 3, 23), at(2025, 3, 3, 23), 28}},
      {"30d", {at(2025, 3, 1, 23), at(2025, 3, 31, 22), at(2025, 1, 30, 23), at(2025, 3, 1, 23), 30}},
      {"90d", {at(2024, 12, 31, 23), at(2025, 3, 31, 22), at(2024, 10, 2, 22), at(2024, 12, 31, 23), 90}},
      {"14d", {at(2025, 3, 24, 23), at(2025, 3, 31, 22), at(2025, 3, 17, 23), at(2025, 3, 24, 23), 7}},
      {"7D", {at(2025, 3, 24, 23), at(2025, 3, 31, 22), at(2025, 3, 17, 23), at(2025, 3, 24, 23), 7}},
      {"", {at(2025, 3, 24, 23), at(2025, 3, 31, 22), at(2025, 3, 17, 23), at(2025, 3, 24, 23), 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(Days::windows(c.range, now, tz), c.expected);
  }
}

TEST(Days, TodayMovesAtLocalMidnight) {
  const auto tz = zoneNamed("Europe/Berlin");
  // 22:59 UTC is 23:59 in Berlin. One minute later the window moves on, and its new start equals
  // the old end, so the end itself belongs to the next day.
  const auto before = Days::windows("today", at(2025, 3, 1, 22, 59), tz);
  EXPECT_EQ(before.start, at(2025, 2, 28, 23));
  EXPECT_EQ(before.end, at(2025, 3, 1, 23));
  const auto after = Days::windows("today", at(2025, 3, 1, 23), tz);
  EXPECT_EQ(after.start, at(2025, 3, 1, 23));
  EXPECT_EQ(after.end, at(2025, 3, 2, 23));
}

TEST(Days, WindowFollowsTheDayOfNowInTheZone) {
  // At this instant it is still 19:00 on 28 February in Los Angeles but already noon on 1 March in
  // Tokyo.
  const double now = at(2025, 3, 1, 3);
  EXPECT_EQ(Days::windows("today", now, zoneNamed("Etc/UTC")).start, at(2025, 3, 1));
  EXPECT_EQ(Days::windows("today", now, zoneNamed("America/Los_Angeles")).start, at(2025, 2, 28, 8));
  EXPECT_EQ(Days::windows("today", now, zoneNamed("Asia/Tokyo")).start, at(2025, 2, 28, 15));
}

TEST(Days, WindowsOnDaysWithoutMidnightStartAtEachDaysFirstInstant) {
  const auto havana = zoneNamed("America/Havana");
  const auto today = Days::windows("today", at(2015, 3, 8, 12), havana);
  EXPECT_EQ(today,
            (DayWindow{at(2015, 3, 8, 5), at(2015, 3, 9, 4), at(2015, 3, 7, 5), at(2015, 3, 8, 5), 1}));
  // Seven calendar days, 4 to 10 March, last only 167 hours here because 8 March is an hour short.
  // Subtracting 7 times 24 hours from the end would miss the start.
  const auto week = Days::windows("7d", at(2015, 3, 10, 12), havana);
  EXPECT_EQ(week,
            (DayWindow{at(2015, 3, 4, 5), at(2015, 3, 11, 4), at(2015, 2, 25, 5), at(2015, 3, 4, 5), 7}));
  const auto saoPaulo = zoneNamed("America/Sao_Paulo");
  // 18 October has no midnight in São Paulo: it begins at 01:00 local time, 03:00 UTC, and ends 23
  // hours later.
  const auto spring = Days::windows("yesterday", at(2015, 10, 19, 12), saoPaulo);
  EXPECT_EQ(spring, (DayWindow{at(2015, 10, 18, 3), at(2015, 10, 19, 2), at(2015, 10, 17, 3),
                               at(2015, 10, 18, 3), 1}));
}

TEST(Days, CurrentZoneIsReadAfreshFromTheEnvironment) {
  test::TimeZoneGuard guard("Europe/Berlin");
  EXPECT_EQ(Days::currentZone()->name(), "Europe/Berlin");
  // A leading colon and, below, a full path into the zoneinfo directory are accepted forms of TZ;
  // both must come down to the plain zone name.
  setenv("TZ", ":Asia/Tokyo", 1);
  EXPECT_EQ(Days::currentZone()->name(), "Asia/Tokyo");
  setenv("TZ", "/usr/share/zoneinfo/America/New_York", 1);
  EXPECT_EQ(Days::currentZone()->name(), "America/New_York");
  unsetenv("TZ");
  // Without TZ the zone comes from elsewhere but is never null here. It is kept to show that an
  // unknown name in TZ leads to the same fallback.
  const auto system = Days::currentZone();
  ASSERT_NE(system, nullptr);
  setenv("TZ", "Nowhere/Special", 1);
  EXPECT_EQ(Days::currentZone(), system);
}

TEST(Days, UnknownZoneNamesGiveNone) {
  EXPECT_EQ(Days::zone("Nowhere/Special"), std::nullopt);
  // An empty name is unknown and does not mean UTC, unlike a null zone.
  EXPECT_EQ(Days::zone(""), std::nullopt);
  EXPECT_EQ(Days::utc()->name(), "Etc/UTC");
}

}  // namespace
}  // namespace morvi
