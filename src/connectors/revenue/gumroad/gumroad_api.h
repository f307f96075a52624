#pragma once

// What the Gumroad connector's steps share: the API host and its requests.

#include <string>

#include "core/support/http.h"

namespace morvi::gumroad {

inline constexpr const char* kName = "Gumroad";
inline constexpr const char* kBase = "https://api.gumroad.com";

// GET of an API path with the token as bearer credential, through the common failure mapping; the
// reply as a JSON object.
Json get(const std::string& path, const std::string& token, const QueryItems& query,
         std::stop_token stop = {});

}  // namespace morvi::gumroad
