#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/morvi_error.h"
#include "core/support/http_response.h"

namespace morvi::HTTP {

// The short error text of a reply body, for messages: from a JSON object, "error"."message", else
// "error"."code" when "error" is an object; "error_description", else "error" when "error" is text;
// otherwise "message", else "Message". Only text values count; cut to 160 characters. Anything
// else (not JSON, not an object) gives empty text. Never fails.
std::string errorText(std::string_view data);

// The "retry-after" header as seconds, kept within 1 s to 24 h. Only a decimal number read whole
// counts: an HTTP date, other text or a non-finite value gives none.
std::optional<double> retryAfter(const StringMap& headers);

// The error a reply with a status outside 200 to 299 stands for; `name` is the service's display
// name ("GitHub"). Rate limits (429, "rate_limit" in the error text, or "quota" with 403) are
// rateLimited with the retry-after; 401 and 403 are auth; everything else is provider.
MorviError failure(std::string_view name, const HTTPResponse& response);

}  // namespace morvi::HTTP
