#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/support/http_address.h"
#include "core/support/http_response.h"

namespace morvi::HTTPRedirect {

// Redirects are followed by hand, one request at a time, so that every hop is checked: only http
// and https, never from https down to http, and credentials never travel to another host (libcurl
// would forward custom headers such as API keys).

inline constexpr int kMaxRedirects = 10;

// One request of a redirect chain, as the caller addressed it (before host rewriting).
struct Hop {
  HTTPAddress address;
  std::string method;
  std::optional<std::string> body;
  StringMap headers;
};

enum class Step {
  done,     // the reply is the answer
  follow,   // the hop now describes the next request
  refused,  // a redirect that must not be followed
};

// What a reply means for the hop. A redirect (301, 302, 303, 307, 308 with a readable Location)
// to another host or port drops every credential header, and is refused when it would carry the
// body along (307, 308); 303, and 301/302 after a POST, continue as a GET without body.
Step next(Hop& hop, const HTTPResponse& reply, const std::set<std::string>& secretHeaders);

// Authorization, Proxy-Authorization, Cookie, names that look like keys, tokens, secrets,
// sessions, signatures or passwords, and any name in `secretHeaders` (all in any case).
bool isCredentialHeader(std::string_view name, const std::set<std::string>& secretHeaders);

}  // namespace morvi::HTTPRedirect
