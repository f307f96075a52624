#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

// Lenient readers of a bridge request's arguments. A page may send anything, and a member of the
// wrong type never fails a request by itself: it reads as the reader's fallback. `args` may be any
// JSON value; one that is not an object reads as empty.
namespace morvi::Args {

// The member when it is a JSON string, else empty text (missing, null, a number, an object).
std::string text(const Json& args, std::string_view key);
// The member when it is a JSON string, else none.
std::optional<std::string> optionalText(const Json& args, std::string_view key);
// The member when it is an object whose values are all strings, else an empty map.
StringMap texts(const Json& args, std::string_view key);
// The member when it is a JSON boolean, else the fallback.
bool boolean(const Json& args, std::string_view key, bool fallback);
// The member when it is a JSON number, as a double, else the fallback / none.
double number(const Json& args, std::string_view key, double fallback);
std::optional<double> optionalNumber(const Json& args, std::string_view key);
// The member when it is a JSON number, its fraction cut off towards zero, else the fallback /
// none; a number beyond the 64-bit range counts as missing.
int64_t integer(const Json& args, std::string_view key, int64_t fallback);
std::optional<int64_t> optionalInteger(const Json& args, std::string_view key);
// The member when it is an object, else an empty object.
Json object(const Json& args, std::string_view key);
// The member when it is an array, else an empty array.
Json array(const Json& args, std::string_view key);

}  // namespace morvi::Args
