#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi::cursor {

// The address of the team's web dashboard, where an admin also creates the key.
inline constexpr const char* kDashboard = "https://cursor.com/dashboard";
inline constexpr const char* kDomain = "cursor.com";

// The cache key of a source's daily book.
std::string bookKey(const std::string& sourceId);

// The team Admin API; every path below is taken from this host on.
inline constexpr std::string_view kBase = "https://api.cursor.com";

// Sends one request to the Admin API (a JSON body makes it a POST) and answers the reply's JSON
// object. A status outside 200 to 299 throws the error HTTP::call maps under the name "Cursor";
// a body that is not a JSON object throws the reply-shape error; transport failures pass through.
Json request(std::string_view path, std::string_view key, const std::optional<Json>& body,
             const std::stop_token& stop);

}  // namespace morvi::cursor
