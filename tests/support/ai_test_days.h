#pragma once

#include <string>

#include "connectors/shared/day_book.h"
#include "support/test_calendar.h"

namespace morvi::test {

// 00:00 UTC of day T + offset.
inline double day(int offset) {
  return utcCalendar().day(offset);
}

// The day key of day T + offset.
inline std::string key(int offset) {
  return utcCalendar().key(offset);
}

// Noon UTC of day T, when the tests fetch and answer.
inline double noon() {
  return utcCalendar().at(0, 12);
}

}  // namespace morvi::test
