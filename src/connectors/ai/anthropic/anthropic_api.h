#pragma once

// What the Anthropic connector's steps share: addresses and the headers of every request.

#include <stop_token>
#include <string>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::anthropic {

inline constexpr const char* kName = "Anthropic";
inline constexpr const char* kBase = "https://api.anthropic.com";
inline constexpr const char* kDomain = "anthropic.com";
inline constexpr const char* kWholeOrganisation = "org";

// "x-api-key" and "anthropic-version".
StringMap headers(const std::string& key);

// A GET of the path with the two headers; a failure status maps as HTTP::call maps it, and the body
// must be a JSON object.
Json getObject(const std::string& path, const std::string& key, const QueryItems& query,
               std::stop_token stop);

// The common query items of a report over the UTC days [from, to): "starting_at" and
// "ending_at" as "yyyy-MM-ddT00:00:00Z", "bucket_width" "1d", "limit" "31".
QueryItems span(double from, double to);

}  // namespace morvi::anthropic
