#pragma once

// What the Paddle connector's steps share: key prefixes, hosts and the rule that picks the live or
// the sandbox API for a key.

#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi::PaddleAPI {

inline constexpr const char* kName = "Paddle";
// Every current Paddle API key begins with the common prefix and then names its environment.
inline constexpr std::string_view kKeyPrefix = "pdl_";
inline constexpr std::string_view kLiveKeyPrefix = "pdl_live_apikey_";
inline constexpr std::string_view kSandboxKeyPrefix = "pdl_sdbx_apikey_";
inline constexpr std::string_view kSandboxMarker = "pdl_sdbx_";
inline constexpr const char* kLiveBase = "https://api.paddle.com";
inline constexpr const char* kSandboxBase = "https://sandbox-api.paddle.com";
inline constexpr const char* kSandbox = "sandbox";

// The API base address for a key: a current key names its environment itself; an old key (without
// the common prefix) goes to the sandbox only when its environment is "sandbox".
std::string base(std::string_view key, std::string_view environment);

// The upper-cased "currency_code" of a record's figures, else of the record itself, else "USD".
std::string currency(const Json& figures, const Json& record);

}  // namespace morvi::PaddleAPI
