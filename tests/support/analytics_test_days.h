#pragma once

#include <string>

#include "support/test_calendar.h"
#include "support/test_environment.h"

namespace morvi::test {

// The analytics connectors count days in the computer's zone; their tests run in Berlin, where a
// UTC time stamp late in the evening already belongs to the next local day. Day T is 2026-05-15.
inline constexpr const char* kAnalyticsZone = "Europe/Berlin";

inline const TestCalendar& berlinCalendar() {
  static const TestCalendar calendar("2026-05-15", kAnalyticsZone);
  return calendar;
}

// 00:00 Berlin time of day T + offset.
inline double localDay(int offset) {
  return berlinCalendar().day(offset);
}

// The day key of day T + offset.
inline std::string localKey(int offset) {
  return berlinCalendar().key(offset);
}

// Day key without dashes, as Amplitude takes dates.
inline std::string compactKey(int offset) {
  std::string key = localKey(offset);
  std::erase(key, '-');
  return key;
}

// 14:00 Berlin time of day T, when the tests fetch.
inline double afternoon() {
  return berlinCalendar().at(0, 14);
}

}  // namespace morvi::test
