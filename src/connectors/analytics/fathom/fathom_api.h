#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/shared/pager.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi::fathom {

inline constexpr int kMaxPages = 5;

// The provider's name in logs and error messages.
inline constexpr const char* kName = "Fathom";
inline constexpr const char* kAPI = "https://api.usefathom.com";
inline constexpr const char* kApp = "https://app.usefathom.com";
inline constexpr const char* kMissingToken = "The Fathom token is missing.";

// "Authorization" with the token as Bearer, and "Accept" JSON.
StringMap headers(const std::string& token);

// The site objects the token can read, in reply order: pages of 100, at most five.
ListedItems sites(const std::string& token, const std::stop_token& stop = {});

}  // namespace morvi::fathom
