#pragma once

// What the Beehiiv connector's steps share.

#include <optional>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi::BeehiivAPI {

inline constexpr const char* kName = "Beehiiv";
inline constexpr const char* kBase = "https://api.beehiiv.com/v2";

// Seconds since 1970 given as a JSON number or a text of a decimal number; none otherwise.
std::optional<double> epochSeconds(const Json& object, std::string_view field);

}  // namespace morvi::BeehiivAPI
