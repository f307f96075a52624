/*
 * Holds the service name, API base URL and missing-token message that the other Vercel sources
 * share.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvi::vercel {

inline constexpr const char* kName = "Vercel";
inline constexpr const char* kApi = "https://api.vercel.com";
inline constexpr const char* kMissingToken = "The Vercel token is missing.";

}  // namespace morvi::vercel
