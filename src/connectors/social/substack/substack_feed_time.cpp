#include "connectors/social/substack/substack_feed_time.h"

#include <date/date.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <vector>

namespace morvi::substack {

constexpr std::array<std::string_view, 7> kDayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Exactly `digits` ASCII digits (or 1 to `digits` when `upTo`).
std::optional<int> number(std::string_view text, size_t digits, bool upTo = false) {
  if (text.empty() || text.size() > digits || (!upTo && text.size() != digits)) return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Seconds east of UTC written as hours and optional minutes, "+0200", "-05:30", "+2".
std::optional<int> signedOffset(std::string_view text, bool compact) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  std::optional<int> hours;
  std::optional<int> minutes = 0;
  if (compact) {
    hours = number(text.substr(0, 2), 2);
    minutes = text.size() == 4 ? number(text.substr(2), 2) : std::nullopt;
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    hours = number(text.substr(0, colon), 2, true);
    minutes = number(text.substr(colon + 1), 2);
  } else {
    hours = number(text, 2, true);
  }
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

std::optional<int> zoneOffset(std::string_view zone) {
  static constexpr std::array<std::pair<std::string_view, int>, 12> kNamed{{{"GMT", 0},
                                                                            {"UT", 0},
                                                                            {"UTC", 0},
                                                                            {"Z", 0},
                                                                            {"EST", -5},
                                                                            {"EDT", -4},
                                                                            {"CST", -6},
                                                                            {"CDT", -5},
                                                                            {"MST", -7},
                                                                            {"MDT", -6},
                                                                            {"PST", -8},
                                                                            {"PDT", -7}}};
  for (const auto& [name, hours] : kNamed) {
    if (zone == name) return hours * 3600;
  }
  if (zone.starts_with("GMT")) return signedOffset(zone.substr(3), false);
  return signedOffset(zone, true);
}

std::optional<double> feedTime(std::string_view text) {
  const std::vector<std::string_view> parts = fields(text);
  if (parts.size() != 6 || !parts[0].ends_with(',')) return std::nullopt;
  if (std::ranges::find(kDayNames, parts[0].substr(0, parts[0].size() - 1)) == kDayNames.end())
    return std::nullopt;
  const auto month = std::ranges::find(kMonthNames, parts[2]);
  const std::optional<int> day = number(parts[1], 2, true);
  const std::optional<int> year = number(parts[3], 4);
  const std::string_view clock = parts[4];
  if (month == kMonthNames.end() || !day || !year || clock.size() != 8 || clock[2] != ':' || clock[5] != ':')
    return std::nullopt;
  const std::optional<int> hour = number(clock.substr(0, 2), 2);
  const std::optional<int> minute = number(clock.substr(3, 2), 2);
  const std::optional<int> second = number(clock.substr(6, 2), 2);
  const std::optional<int> offset = zoneOffset(parts[5]);
  if (!hour || !minute || !second || !offset || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;

  const date::year_month_day civil{date::year{*year},
                                   date::month{static_cast<unsigned>(month - kMonthNames.begin() + 1)},
                                   date::day{static_cast<unsigned>(*day)}};
  if (!civil.ok()) return std::nullopt;
  const auto days = date::sys_days{civil}.time_since_epoch().count();
  return static_cast<double>(days) * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
}

}  // namespace morvi::substack
