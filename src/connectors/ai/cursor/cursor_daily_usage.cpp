#include "connectors/ai/cursor/cursor_daily_usage.h"

#include <algorithm>
#include <optional>

#include "connectors/ai/cursor/cursor_api.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::cursor {

constexpr size_t kDayKeyLength = 10;

// The row's UTC day: the start of its "day" text, else its "date" in milliseconds since 1970.
std::optional<std::string> rowDay(const Json& row) {
  if (auto day = JsonAccess::checkedString(row, "day")) return day->substr(0, kDayKeyLength);
  if (auto milliseconds = JsonAccess::checkedNumber(row, "date")) return utcDayKey(*milliseconds / 1000);
  return std::nullopt;
}

std::string rowMemberLabel(const Json& row) {
  if (auto email = JsonAccess::checkedString(row, "email")) return *email;
  if (const auto userId = JsonAccess::checkedNumber(row, "userId")) {
    // An id that is no usable whole number names nobody in particular.
    if (const auto id = Numbers::toInt64(*userId)) return "Member " + std::to_string(*id);
  }
  return "Unknown";
}

bool isInactive(const Json& row) {
  const auto it = row.find("isActive");
  return it != row.end() && it->is_boolean() && !it->get<bool>();
}

// The request body of one window, in whole milliseconds since 1970; none for a window the
// service's numbers cannot express.
std::optional<Json> windowBody(double start, double end) {
  const auto startMs = Numbers::toInt64(start * 1000);
  const auto endMs = Numbers::toInt64(end * 1000);
  if (!startMs || !endMs) return std::nullopt;
  return Json{{"startDate", *startMs}, {"endDate", *endMs}};
}

void addUsageRow(const Json& row, std::map<std::string, DayBook::Entry>& window) {
  const auto day = rowDay(row);
  if (!day) return;
  const auto entry = window.find(*day);
  if (entry == window.end()) return;
  const std::string member = rowMemberLabel(row);
  const auto read = [&row](std::string_view field) {
    return JsonAccess::checkedNumber(row, field).value_or(0);
  };
  const double agent = read("agentRequests");
  const double chat = read("chatRequests");
  const double requests = agent + chat + read("composerRequests") + read("cmdkUsages");

  DayBook::Entry& figures = entry->second;
  figures.add("messages", requests, "members", member);
  figures.add("agent_requests", agent);
  figures.add("chat_requests", chat);
  figures.add("tabs_accepted", read("totalTabsAccepted"));
  figures.add("lines_accepted", read("acceptedLinesAdded"));
  if (!isInactive(row)) figures.add("active_users", 1, "members", member);
}

std::map<std::string, DayBook::Entry> loadDailyUsage(std::string_view key, double from, double to,
                                                     const std::stop_token& stop) {
  std::map<std::string, DayBook::Entry> result;
  for (double cursor = from; cursor < to;) {
    const double end = std::min(utcDayAfter(cursor, kWindowDays), to);
    const auto body = windowBody(cursor, end);
    // A calendar that cannot move on would never reach the end.
    if (end <= cursor || !body) break;
    const Json reply = request("/teams/daily-usage-data", key, body, stop);

    std::map<std::string, DayBook::Entry> window;
    for (double day = cursor; day < end;) {
      window[utcDayKey(day)];
      const double next = utcDayAfter(day, 1);
      if (next <= day) break;
      day = next;
    }
    for (const Json& row : JsonAccess::checkedArray(reply, "data")) addUsageRow(row, window);
    for (auto& [day, entry] : window) result.insert_or_assign(day, std::move(entry));
    cursor = end;
  }
  return result;
}

}  // namespace morvi::cursor
