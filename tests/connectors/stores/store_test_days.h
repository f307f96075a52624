#pragma once

#include "support/test_calendar.h"

namespace morvi::test {

inline constexpr const char* kStoreZone = "Europe/Berlin";

// Store days are the computer's local days; the tests run in Berlin, where the clocks went forward
// on 2026-03-29, inside every window of day T = 2026-04-10. The tests fetch at 15:00.
inline const TestCalendar& storeCalendar() {
  static const TestCalendar calendar("2026-04-10", kStoreZone);
  return calendar;
}

}  // namespace morvi::test
