#pragma once

// What the App Store Connect connector's steps share: addresses, the service's name in messages
// and the request headers.

#include <string>

#include "core/support/json_codec.h"

namespace morvi::AppStoreAPI {

inline constexpr const char* kName = "App Store Connect";
inline constexpr const char* kHost = "api.appstoreconnect.apple.com";
inline constexpr const char* kBase = "https://api.appstoreconnect.apple.com";
inline constexpr const char* kWebsite = "https://appstoreconnect.apple.com";
inline constexpr const char* kAllApps = "all";

// The bearer header of a signed token.
StringMap headers(const std::string& token);

}  // namespace morvi::AppStoreAPI
