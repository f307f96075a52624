#pragma once

// What the developer and launch connectors share about a fetch: the token every call needs, and
// how a source's meta keeps a list.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::Launch {

// The source's "token" secret; MorviError auth "The <providerName> token is missing." when the
// secrets hold none.
const std::string& requiredToken(const FetchContext& ctx, std::string_view providerName);

// The names joined by "," without blanks, as a source's meta keeps a list.
std::string commaJoined(const std::vector<std::string>& names);

}  // namespace morvi::Launch
