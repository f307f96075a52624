#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <string_view>

#include "connectors/shared/day_book.h"
#include "core/support/json_codec.h"

namespace morvi::cursor {

// The service answers at most this many days per daily-usage request.
inline constexpr int kWindowDays = 30;

// Reads the team's daily usage from `from` (00:00 UTC of the first day) up to `to` (exclusive),
// one request per window of at most 30 days, one after the other, and answers an entry for every
// day of every window: a day without rows is an empty entry, not a gap. Each entry holds the team's
// "messages", "agent_requests", "chat_requests", "tabs_accepted", "lines_accepted" and
// "active_users", with "messages" and "active_users" also by member under "members". The first
// failing window's error is thrown, and then nothing is answered.
std::map<std::string, DayBook::Entry> loadDailyUsage(std::string_view key, double from, double to,
                                                     const std::stop_token& stop);

// Adds one row of a reply to the window's entries; a row without a day, or of a day the window does
// not hold, changes nothing.
void addUsageRow(const Json& row, std::map<std::string, DayBook::Entry>& window);

}  // namespace morvi::cursor
