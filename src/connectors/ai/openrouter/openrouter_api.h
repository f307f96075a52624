#pragma once

// What the OpenRouter connector's steps share: addresses, the key's own description and the kind of
// key a source holds.

#include <stop_token>
#include <string>

#include "core/model/records.h"
#include "core/support/json_codec.h"

namespace morvi::openrouter {

inline constexpr const char* kAPI = "https://openrouter.ai/api/v1";
inline constexpr const char* kActivityPage = "https://openrouter.ai/activity";
inline constexpr const char* kDomain = "openrouter.ai";
// Every OpenRouter key starts with this.
inline constexpr const char* kKeyPrefix = "sk-or-";

// What OpenRouter tells about the key that asks: the reply's "data" object, or an empty object
// when the reply has none. A failed status throws the error HTTP::call maps under the name
// "OpenRouter"; a body that is not a JSON object, or a "data" that is not an object (null
// included), throws the reply-shape error.
Json keyInfo(const std::string& key, const std::stop_token& stop = {});

// Whether a source holds a management key.
bool isManagement(const SourceRecord& source);

}  // namespace morvi::openrouter
