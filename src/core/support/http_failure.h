#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/morvi_error.h"
#include "core/support/http_response.h"

namespace morvi::HTTP {

// The service's reason in a reply body, for messages. Services document their error bodies in
// many shapes, and a user who reads a bare status cannot act on it, so every documented shape is
// read, first match wins:
// - "error" as an object: its "message", else "detail" (Paddle), else "error_user_msg" (Meta),
//   else "code";
// - "error" as text: "error_description", else that text;
// - otherwise "message", "Message", "detail" (PostHog, Sentry, problem details), then "errors"
//   (JSON:API, GraphQL, Kit, Cloudflare): a text, or a list of texts or of objects with
//   "message", "detail" or "title", distinct ones among the first few joined by "; "; then "title".
// Only text values count; cut to 160 characters. Anything else (not JSON, not an object) gives
// empty text. The body is read as it streams past (ErrorBody), never built into a tree. Never fails.
std::string errorText(std::string_view data);

// How long a rate-limited reply asks to wait, in seconds kept within 1 s to 24 h: the
// "retry-after" header, else the reset headers services send in its place ("x-rate-limit-reset"
// of X, "x-sentry-rate-limit-reset" of Sentry, "x-sib-ratelimit-reset" of Brevo,
// "x-ratelimit-reset", "ratelimit-reset"). A reset value from 1e9 on is a time in epoch seconds
// (waited for from `now`), a smaller one a number of seconds. Only a decimal number read whole
// counts: an HTTP date, other text or a non-finite value gives none.
std::optional<double> retryAfter(const StringMap& headers, double nowEpochSeconds);
// The same, with now read from the system clock once.
std::optional<double> retryAfter(const StringMap& headers);

// The error a reply with a status outside 200 to 299 stands for; `name` is the service's display
// name ("GitHub"). Rate limits (429, "rate_limit" in the error text, or "quota" with 403) are
// rateLimited with the retry time above; 401 and 403 are auth; everything else is provider.
MorviError failure(std::string_view name, const HTTPResponse& response);

}  // namespace morvi::HTTP
