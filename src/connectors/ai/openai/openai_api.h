#pragma once

// What the OpenAI connector's steps share: addresses and the key's header.

#include <string>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::openai {

inline constexpr const char* kName = "OpenAI";
inline constexpr const char* kBase = "https://api.openai.com";
inline constexpr const char* kDomain = "openai.com";
inline constexpr const char* kWholeOrganisation = "org";

StringMap headers(const std::string& key);

// The query items of a report over [start, end): "start_time" and "end_time" in whole seconds
// since 1970, "bucket_width" "1d", "limit" the page size, "project_ids" unless the project is the
// whole organisation, then "group_by".
QueryItems span(double start, double end, const std::string& pageSize, const std::string& externalId,
                const std::string& groupBy);

}  // namespace morvi::openai
