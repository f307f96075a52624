#pragma once

// What the Kit connector's steps share: the API and a broadcast's statistics.

#include <map>
#include <stop_token>
#include <string>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::kit {

inline constexpr const char* kName = "Kit";
inline constexpr const char* kBase = "https://api.kit.com/v4";
inline constexpr const char* kOneDayKey = "kit:oneday";
inline constexpr const char* kRefused = "0";

// A GET of the API path with the key, whatever the reply's status.
HTTPResponse send(const std::string& path, const std::string& key, QueryItems query,
                  std::stop_token stop = {});
// The JSON object of a 2xx reply; every other outcome throws Kit's mapped MorviError.
Json get(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop = {});
// "sent", "opens" and "clicks" of a broadcast's statistics object; missing figures count 0.
std::map<std::string, double> stats(const Json& object);

}  // namespace morvi::kit
