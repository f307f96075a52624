#pragma once

#include "support/test_calendar.h"

namespace morvi::test {

// The advertising tests keep their accounts in New York, where clocks moved forward on 2026-03-08.
inline constexpr const char* kAdsZone = "America/New_York";

// Day T (2026-03-10) in the accounts' zone. The tests fetch at 15:00 of day T, already day T + 1
// in UTC after 20:00.
inline const TestCalendar& adsCalendar() {
  static const TestCalendar calendar("2026-03-10", kAdsZone);
  return calendar;
}

}  // namespace morvi::test
