#pragma once

#include <string_view>

#include "core/support/json_codec.h"

namespace morvi {

// The Basic authorization header of a user name and a password, sent as given (neither trimmed
// nor checked), so a connector sends exactly the credentials the user connected with.
StringMap basicAuth(std::string_view user, std::string_view password);

}  // namespace morvi
