#pragma once

#include <string>

#include "core/support/days.h"

namespace morvi::test {

inline constexpr const char* kStoreZone = "Europe/Berlin";

// Store days are the computer's local days; the tests run in Berlin, where the clocks went forward
// on 2026-03-29, inside every window of day T = 2026-04-10.
inline double storeDay(int offset) {
  const TimeZone berlin = *Days::zone(kStoreZone);
  return Days::add(offset, *Days::date("2026-04-10", berlin), berlin);
}
inline std::string storeKey(int offset) {
  return Days::string(storeDay(offset), *Days::zone(kStoreZone));
}
// 15:00 Berlin time of day T + offset.
inline double storeAfternoon(int offset = 0) {
  return storeDay(offset) + 15 * 3600;
}

}  // namespace morvi::test
