#pragma once

#include <string>
#include <string_view>

#include "core/support/days.h"

namespace morvi::test {

// The days of a test: day T in a zone, and the days around it. Sources count their days in UTC or
// in the computer's zone, so each family's tests name the zone their day T lies in.
class TestCalendar {
 public:
  TestCalendar(std::string_view dayT, std::string_view zoneName)
      : zone_(*Days::zone(zoneName)), dayT_(*Days::date(dayT, zone_)) {}

  TimeZone zone() const { return zone_; }
  // 00:00 of day T + offset in the zone.
  double day(int offset) const { return Days::add(offset, dayT_, zone_); }
  // The day key ("2026-03-10") of day T + offset.
  std::string key(int offset) const { return Days::string(day(offset), zone_); }
  // `hour`:00 of day T + offset in the zone.
  double at(int offset, int hour) const { return day(offset) + hour * 3600.0; }

 private:
  TimeZone zone_;
  double dayT_;
};

// Day T of the sources that count their days in UTC: 2026-03-10.
inline const TestCalendar& utcCalendar() {
  static const TestCalendar calendar("2026-03-10", "UTC");
  return calendar;
}

}  // namespace morvi::test
