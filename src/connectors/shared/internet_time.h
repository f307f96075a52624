#pragma once

// Instants written as internet date and time text (RFC 3339), as service replies and tool logs
// carry them.

#include <optional>
#include <string>
#include <string_view>

namespace morvi {

// Seconds since 1970 of an internet date and time ("2025-03-01T09:30:00Z", "...T09:30:00.125Z",
// "...T09:30:00+02:00"): with or without a fraction of seconds, with "Z" or a ±hh:mm offset.
// Anything else gives none, and so does a time before 1970 or after 9999 (in UTC): no service or
// tool recorded an event then, and such a date would only put an event on a day no range shows.
std::optional<double> internetTime(std::string_view text);

// An instant as internet date and time in UTC to the whole second, without a fraction
// ("2025-03-01T09:30:00Z"); fractions of a second are dropped. Empty text for an instant outside
// the years 1970 to 9999 or not finite.
std::string internetTimeText(double instant);

}  // namespace morvi
