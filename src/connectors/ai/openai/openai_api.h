#pragma once

// What the OpenAI connector's steps share: addresses and the key's header.

#include <string>

#include "core/support/json_codec.h"

namespace morvi::OpenAIAPI {

inline constexpr const char* kName = "OpenAI";
inline constexpr const char* kBase = "https://api.openai.com";
inline constexpr const char* kDomain = "openai.com";
inline constexpr const char* kWholeOrganisation = "org";

StringMap headers(const std::string& key);

}  // namespace morvi::OpenAIAPI
