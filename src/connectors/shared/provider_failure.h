#pragma once

// The failure mapping of requests that judge a reply by its status alone.

#include <string_view>

#include "core/model/morvi_error.h"
#include "core/support/http_response.h"

namespace morvi {

// The error a reply with a failure status stands for, by its status alone (the error text only
// completes the message): 401 and 403 are auth, 429 is rateLimited with the reply's retry-after,
// anything else is provider. Unlike HTTP::failure it never reads "rate_limit" or "quota" in the text.
MorviError statusFailure(std::string_view name, const HTTPResponse& response);

}  // namespace morvi
