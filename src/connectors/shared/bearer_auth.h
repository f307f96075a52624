#pragma once

#include <string>

#include "core/support/json_codec.h"

namespace morvi {

// The bearer-token header: "Authorization" = "Bearer " and the token as given, untrimmed and
// unchecked, so a connector sends exactly the key the user pasted.
StringMap bearerAuth(const std::string& token);

}  // namespace morvi
