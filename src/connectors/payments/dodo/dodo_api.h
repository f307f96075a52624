#pragma once

// What the Dodo Payments connector's steps share: addresses, names and the one request.

#include <stop_token>
#include <string>

#include "core/support/http.h"

namespace morvi::DodoAPI {

inline constexpr const char* kName = "Dodo Payments";
inline constexpr const char* kLive = "https://live.dodopayments.com";
inline constexpr const char* kTest = "https://test.dodopayments.com";
inline constexpr const char* kDashboard = "https://app.dodopayments.com/";
inline constexpr const char* kMissingKey = "The Dodo Payments key is missing.";
// Every list of a fetch stops after this many pages of 100.
inline constexpr int kPageCap = 30;

// GET of a path at the key's API: the reply object, or the mapped MorviError.
Json get(const std::string& path, const std::string& key, const QueryItems& query, std::stop_token stop = {});

// The "key" secret of a source; MorviError auth kMissingKey without one.
const std::string& key(const StringMap& secrets);

}  // namespace morvi::DodoAPI
