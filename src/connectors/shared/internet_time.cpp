#include "connectors/shared/internet_time.h"

#include <date/date.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace morvi {
namespace {

// 10000-01-01T00:00:00Z: the first second after the year 9999.
constexpr int64_t kYear10000 = 253'402'300'800;

// Reads `count` ASCII digits at `at` into `value`.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<double> internetTime(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss is 19 bytes, the shortest zone "Z" one more.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const date::year_month_day civil{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
  if (!civil.ok()) return std::nullopt;

  size_t at = 19;
  double fraction = 0;
  if (text[at] == '.') {
    ++at;
    // Nanoseconds are as fine as a double near today's times can hold; later digits are dropped.
    int64_t units = 0;
    int64_t scale = 1;
    const size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (at - first < 9) {
        units = units * 10 + (text[at] - '0');
        scale *= 10;
      }
    }
    if (at == first) return std::nullopt;
    fraction = static_cast<double>(units) / static_cast<double>(scale);
  }

  int offsetSeconds = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offsetHours = 0, offsetMinutes = 0;
    if (!digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
    if (text[at] == '-') offsetSeconds = -offsetSeconds;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const int64_t days = date::sys_days{civil}.time_since_epoch().count();
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  if (seconds < 0 || seconds >= kYear10000) return std::nullopt;
  return static_cast<double>(seconds) + fraction;
}

std::string internetTimeText(double instant) {
  if (!std::isfinite(instant) || instant < 0 || instant >= static_cast<double>(kYear10000)) return {};
  const date::sys_seconds seconds{std::chrono::seconds{static_cast<int64_t>(std::floor(instant))}};
  return date::format("%Y-%m-%dT%H:%M:%SZ", seconds);
}

}  // namespace morvi
