#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::simpleanalytics {

inline constexpr const char* kName = "Simple Analytics";
inline constexpr size_t kMaxHostName = 253;

inline constexpr const char* kBase = "https://simpleanalytics.com";
inline constexpr const char* kKeyPrefix = "sa_api_key_";
inline constexpr const char* kUserPrefix = "sa_user_id_";

// "Api-Key", "Content-Type" and, when the secrets hold a user id, "User-Id".
StringMap headers(const StringMap& secrets);

// One statistics request for a site over the local days from `start` to the day before `end`,
// counted in the computer's time zone: the reply's JSON object. Failed statuses throw the mapping
// of HTTP::call under "Simple Analytics".
Json stats(const std::string& site, const StringMap& secrets, const std::vector<std::string>& fields,
           double start, double end, int limit, const std::stop_token& stop = {});

// A host name as the website list may give it: ASCII letters, digits, "." and "-" only, so it
// can name a path segment as it is.
bool isHostName(std::string_view text);

}  // namespace morvi::simpleanalytics
