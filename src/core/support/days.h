#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Only the zone's type: the tz database's header is dear to compile and few files need more.
namespace date {
class time_zone;
}  // namespace date

namespace morvi {

// A zone of the system's tz database. Zones live as long as the process, so the pointer may be
// kept and shared between threads. A null zone reads as UTC.
using TimeZone = const date::time_zone*;

// The days a query range covers at one instant, and the same number of days just before them.
// Every bound is the first instant of a local calendar day; the ends are exclusive.
struct DayWindow {
  double start = 0;
  double end = 0;
  double prevStart = 0;
  double prevEnd = 0;
  int days = 0;

  bool operator==(const DayWindow&) const = default;
};

// Calendar days in a caller's time zone. Instants are seconds since 1970 with fractions; a day key
// is "yyyy-MM-dd" (Gregorian, ASCII digits). An instant outside the years 1 to 9999, or not finite,
// cannot be placed on the calendar: `string` gives "" for it and the other operations keep the
// instant they were given.
namespace Days {

// The computer's zone, read afresh at each call: $TZ ("Europe/Berlin", ":Europe/Berlin" or a path
// under a zoneinfo folder), else the target of the /etc/localtime link, else /etc/timezone, else UTC.
TimeZone currentZone();
// The tz database name of currentZone() ("Europe/Berlin"), for services that take the local zone by
// name; "UTC" when no zone is known.
std::string currentZoneName();
TimeZone utc();
// A zone by its tz database name ("America/New_York"); none when the database does not know it.
std::optional<TimeZone> zone(std::string_view name);

// The day key of an instant in tz.
std::string string(double instant, TimeZone tz);
// The first instant of the day a key names in tz: local midnight, or where a clock change skips
// midnight, the first instant that exists on that day. None unless the text is exactly a valid
// "yyyy-MM-dd".
std::optional<double> date(std::string_view key, TimeZone tz);
// The instant n calendar days after (n < 0: before) the given one, keeping the local time of day,
// so across a clock change the distance is 23 or 25 hours. A local time that the clock skips on the
// target day moves forward by the length of the skip; one that occurs twice takes its first
// occurrence. The first instant of a day maps to the first instant of the target day, also on days
// whose midnight is skipped.
double add(int n, double instant, TimeZone tz);
// The first instant of the local calendar day of the instant.
double startOfDay(double instant, TimeZone tz);
// The window of a query range ("today", "yesterday", "7d", "28d", "30d", "90d"; any other text
// counts as "7d") at the instant now: whole local days ending with today (yesterday for
// "yesterday"), and the window of as many days before it.
DayWindow windows(std::string_view range, double now, TimeZone tz);

// Day keys of one zone for callers that turn many instants into keys (the token-usage scanner, the
// cache): it remembers the stretch of time around the last instant that shares its day and its
// UTC offset, so instants of the same day cost a comparison. One object per thread.
class Formatter {
 public:
  explicit Formatter(TimeZone tz) : tz_(tz) {}

  // Same result as Days::string(instant, zone()).
  std::string string(double instant);
  TimeZone zone() const { return tz_; }

 private:
  TimeZone tz_;
  int64_t from_ = 0;  // [from_, to_) in whole seconds since 1970 share key_
  int64_t to_ = 0;
  std::string key_;
};

Formatter formatter(TimeZone tz);

}  // namespace Days
}  // namespace morvi
