#pragma once

// Requests to Meta's Graph APIs, which say what went wrong by a code in the body rather than by
// the status: an expired token arrives as 400, throttling as 400 or 403.

#include <string_view>

#include "core/support/http.h"

namespace morvi::instagram {

// send, then the error the body's "error.code" stands for, whatever the status: 190 and 102 (an
// expired or revoked token) are auth, 4, 17, 32 and 613 (throttling) are rateLimited with the
// reply's retry time. Any other failure status maps as HTTP::call maps it.
HTTPResponse graphCall(std::string_view name, const HTTPRequest& request);

}  // namespace morvi::instagram
