#pragma once

// Publication times of RSS items: "Mon, 12 May 2025 14:00:00 GMT".

#include <optional>
#include <string_view>

namespace morvi::substack {

// Seconds since 1970 of an RSS (RFC 822) time: an English day name and ",", the day of the month,
// the English month name, a four-digit year, "HH:mm:ss" and a zone written as "GMT", "UT", "UTC",
// "Z", a North American zone name ("EST", "PDT"...), "+hhmm"/"-hhmm" or "GMT+h[h][:mm]". Anything
// else, or a date the calendar does not have, gives none.
std::optional<double> feedTime(std::string_view text);

}  // namespace morvi::substack
