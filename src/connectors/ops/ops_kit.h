#pragma once

// What the error-tracking and infrastructure connectors (Sentry, Cloudflare, Supabase) share:
// they count days in UTC, take a self-hosted address only over https, and note what a token reads
// the same way.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/days.h"
#include "core/support/json_codec.h"

namespace morvi::OpsKit {

// The zone these connectors count days in.
TimeZone utcZone();

// The base address requests start with, from what the user typed: the text without white space or
// line breaks at either end and without any trailing "/", when it begins with "https://" (lower
// case) and parses as an address with a host; the fallback, as given, otherwise. Letter case, a
// port and a path stay as typed.
std::string httpsBase(std::optional<std::string_view> typed, const std::string& fallback);

// The UTC days of a query range at `now`, and as many days just before them.
DayWindow win(std::string_view range, double now);

// The note after connecting: "Token reads 3 projects.", "Token reads 1 zone.", with " or more"
// after the number when the count is only the first page.
std::string tokenReads(size_t count, std::string_view noun, bool orMore = false);

// The elements of a JSON value that is an array of objects only; empty for anything else.
std::vector<std::reference_wrapper<const Json>> objects(const Json& value);

}  // namespace morvi::OpsKit
