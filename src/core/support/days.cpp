#include "core/support/days.h"

#include <date/tz.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>

#include "core/model/query.h"
#include "core/support/files.h"
#include "core/support/numbers.h"

namespace morvi::Days {
namespace {

using std::chrono::seconds;

// 0001-01-02T00:00:00Z to 9999-12-30T23:59:59Z: every local day of these instants lies within the
// years 1 to 9999 whatever the zone's offset, so its key has four digits.
constexpr int64_t kEarliest = -62135596800 + 86400;
constexpr int64_t kLatest = 253402300799 - 86400;
constexpr int64_t kDay = 86400;

// The instant in whole seconds (its fraction dropped toward the past), when it can be placed on
// the calendar.
std::optional<int64_t> wholeSeconds(double instant) {
  const auto whole = Numbers::toInt64(std::floor(instant));
  if (!whole || *whole < kEarliest || *whole > kLatest) return std::nullopt;
  return whole;
}

// The local day n days after the given one, when it lies within the years 1 to 9999.
std::optional<date::local_days> shiftedWithinCalendar(date::local_days day, int n) {
  constexpr int64_t kFirstDay = -719162;  // 0001-01-01
  constexpr int64_t kLastDay = 2932896;   // 9999-12-31
  const int64_t target = static_cast<int64_t>(day.time_since_epoch().count()) + n;
  if (target < kFirstDay || target > kLastDay) return std::nullopt;
  return date::local_days(date::days(static_cast<int>(target)));
}

// The local day of an instant and the stretch of instants around it with the same UTC offset and
// the same local day.
struct DaySpan {
  date::local_days day;
  int64_t offset = 0;
  int64_t from = 0;
  int64_t to = 0;
};

DaySpan spanOf(int64_t instant, TimeZone tz) {
  DaySpan span;
  int64_t offsetFrom = INT64_MIN;
  int64_t offsetTo = INT64_MAX;
  if (tz != nullptr) {
    const auto info = tz->get_info(date::sys_seconds(seconds(instant)));
    span.offset = info.offset.count();
    offsetFrom = info.begin.time_since_epoch().count();
    offsetTo = info.end.time_since_epoch().count();
  }
  span.day = date::floor<date::days>(date::local_seconds(seconds(instant + span.offset)));
  const int64_t midnight = date::local_seconds(span.day).time_since_epoch().count() - span.offset;
  span.from = std::max(offsetFrom, midnight);
  span.to = std::min(offsetTo, midnight + kDay);
  return span;
}

// The sys instant of a local time: where the clock skips it, the instant the same distance past
// the skip; where it occurs twice, the first occurrence. In both cases that is the local time read
// with the offset in force before the change.
int64_t instantOf(date::local_seconds local, TimeZone tz) {
  if (tz == nullptr) return local.time_since_epoch().count();
  const auto info = tz->get_info(local);
  return (local - info.first.offset).time_since_epoch().count();
}

// The first instant of a local day: its midnight, or the end of a clock change that skips it.
int64_t firstInstantOf(date::local_days day, TimeZone tz) {
  const date::local_seconds midnight(day);
  if (tz == nullptr) return midnight.time_since_epoch().count();
  const auto info = tz->get_info(midnight);
  if (info.result == date::local_info::nonexistent) return info.second.begin.time_since_epoch().count();
  return (midnight - info.first.offset).time_since_epoch().count();
}

void appendDigits(std::string& out, unsigned value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

std::string keyOf(date::local_days day) {
  const date::year_month_day ymd(day);
  std::string key;
  key.reserve(10);
  appendDigits(key, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
  key.push_back('-');
  appendDigits(key, static_cast<unsigned>(ymd.month()), 2);
  key.push_back('-');
  appendDigits(key, static_cast<unsigned>(ymd.day()), 2);
  return key;
}

std::optional<unsigned> digitsAt(std::string_view text, size_t from, size_t count) {
  unsigned value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

// A zone named by a path inside a zoneinfo folder ("/usr/share/zoneinfo/Europe/Berlin",
// "../usr/share/zoneinfo/posix/Europe/Berlin").
std::optional<TimeZone> zoneOfPath(std::string_view path) {
  constexpr std::string_view marker = "zoneinfo/";
  const auto at = path.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(at + marker.size());
  if (auto found = zone(name)) return found;
  constexpr std::string_view posix = "posix/";
  if (name.starts_with(posix)) return zone(name.substr(posix.size()));
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Loads the tz database once, behind a guard of our own: the library's own guard sits in code that
// thread checkers cannot see, and they would take readers on other threads for races.
bool databaseLoaded() {
  static const bool loaded = [] {
    try {
      date::get_tzdb();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return loaded;
}

}  // namespace

std::optional<TimeZone> zone(std::string_view name) {
  if (name.empty() || !databaseLoaded()) return std::nullopt;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TimeZone utc() {
  if (auto found = zone("Etc/UTC")) return *found;
  return nullptr;
}

TimeZone currentZone() {
  if (const char* value = getenv("TZ"); value != nullptr && *value != '\0') {
    std::string_view setting(value);
    if (setting.front() == ':') setting.remove_prefix(1);
    auto found = setting.starts_with('/') ? zoneOfPath(setting) : zone(setting);
    if (found) return *found;
  }
  std::error_code error;
  const auto link = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    if (auto found = zoneOfPath(link.string())) return *found;
  }
  if (const auto text = Files::read("/etc/timezone", 4096)) {
    if (auto found = zone(trimmed(*text))) return *found;
  }
  return utc();
}

std::string currentZoneName() {
  const TimeZone zone = currentZone();
  return zone == nullptr ? "UTC" : std::string(zone->name());
}

std::string string(double instant, TimeZone tz) {
  const auto whole = wholeSeconds(instant);
  if (!whole) return {};
  return keyOf(spanOf(*whole, tz).day);
}

std::optional<double> date(std::string_view key, TimeZone tz) {
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  const auto year = digitsAt(key, 0, 4);
  const auto month = digitsAt(key, 5, 2);
  const auto day = digitsAt(key, 8, 2);
  if (!year || !month || !day || *year == 0) return std::nullopt;
  const date::year_month_day ymd{date::year(static_cast<int>(*year)), date::month(*month), date::day(*day)};
  if (!ymd.ok()) return std::nullopt;
  return static_cast<double>(firstInstantOf(date::local_days(ymd), tz));
}

double add(int n, double instant, TimeZone tz) {
  const auto whole = wholeSeconds(instant);
  if (!whole) return instant;
  const double fraction = instant - static_cast<double>(*whole);
  const auto span = spanOf(*whole, tz);
  const auto target = shiftedWithinCalendar(span.day, n);
  if (!target) return instant;
  if (*whole == firstInstantOf(span.day, tz))
    return static_cast<double>(firstInstantOf(*target, tz)) + fraction;
  const date::local_seconds local(seconds(*whole + span.offset));
  const auto timeOfDay = local - date::local_seconds(span.day);
  return static_cast<double>(instantOf(date::local_seconds(*target) + timeOfDay, tz)) + fraction;
}

double startOfDay(double instant, TimeZone tz) {
  const auto whole = wholeSeconds(instant);
  if (!whole) return instant;
  return static_cast<double>(firstInstantOf(spanOf(*whole, tz).day, tz));
}

DayWindow windows(std::string_view range, double now, TimeZone tz) {
  const int days = Query::daysOf(range);
  const auto whole = wholeSeconds(now);
  if (!whole) return DayWindow{now, now, now, now, days};
  const auto today = spanOf(*whole, tz).day;
  const auto last = range == "yesterday" ? today - date::days(1) : today;
  const auto first = last - date::days(days - 1);
  const auto start = static_cast<double>(firstInstantOf(first, tz));
  return DayWindow{
      .start = start,
      .end = static_cast<double>(firstInstantOf(last + date::days(1), tz)),
      .prevStart = static_cast<double>(firstInstantOf(first - date::days(days), tz)),
      .prevEnd = start,
      .days = days,
  };
}

std::string Formatter::string(double instant) {
  const auto whole = wholeSeconds(instant);
  if (!whole) return {};
  if (*whole < from_ || *whole >= to_) {
    const auto span = spanOf(*whole, tz_);
    from_ = span.from;
    to_ = span.to;
    key_ = keyOf(span.day);
  }
  return key_;
}

Formatter formatter(TimeZone tz) {
  return Formatter(tz);
}

}  // namespace morvi::Days
