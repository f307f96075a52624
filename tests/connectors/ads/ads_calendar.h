#pragma once

#include <string>

#include "core/support/days.h"

namespace morvi::test {

// The advertising tests keep their accounts in New York, where clocks moved forward on 2026-03-08.
// Day T is 2026-03-10.
inline constexpr const char* kAdsZone = "America/New_York";

inline TimeZone adsZone() {
  return *Days::zone(kAdsZone);
}

// 00:00 New York time of day T + offset.
inline double adsDay(int offset) {
  return Days::add(offset, *Days::date("2026-03-10", adsZone()), adsZone());
}

// The day key of day T + offset.
inline std::string adsKey(int offset) {
  return Days::string(adsDay(offset), adsZone());
}

// 15:00 New York time of day T, when the tests fetch; already day T + 1 in UTC after 20:00.
inline double adsAfternoon() {
  return adsDay(0) + 15 * 3600;
}

}  // namespace morvi::test
