#pragma once

// What the developer and launch connectors share about a fetch: the token every call needs.

#include <string>
#include <string_view>

#include "core/engine/connector.h"

namespace morvi::Launch {

// The source's "token" secret; MorviError auth "The <providerName> token is missing." when the
// secrets hold none.
const std::string& requiredToken(const FetchContext& ctx, std::string_view providerName);

}  // namespace morvi::Launch
