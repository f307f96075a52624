#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::bing {

inline constexpr const char* kMissingKey = "The Bing key is missing.";

// Calls a method of the JSON API ("GetUserSites") and gives the reply's "d" when it is an array of
// objects, else none. Replies are judged in Bing's own words: a refused key (400, 401, 403 or
// "InvalidApiKey" in the body) is auth, throttling (429 or "ThrottleUser") is rateLimited, and
// any other status, or a 200 that is not a JSON object, is provider.
std::vector<Json> get(const std::string& method, const std::string& key,
                      const std::optional<std::string>& site, const std::stop_token& stop = {});

// The UTC day key a Microsoft JSON date ("/Date(1700000000000-0800)/") stands for, counted twelve
// hours after its instant; none when it holds no millisecond digits after its "(", or too many
// for a 64-bit count, or an instant the calendar cannot place.
std::optional<std::string> day(std::string_view text);

// The text Bing's error replies are searched in: at most the first 300 bytes of the body, ending
// on a whole UTF-8 character; empty when those bytes are not well-formed UTF-8.
std::string errorText(std::string_view body);

}  // namespace morvi::bing
