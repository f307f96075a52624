#pragma once

#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/http_failure.h"
#include "core/support/http_response.h"
#include "core/support/http_rewrite.h"
#include "core/support/json_codec.h"

namespace morvi {

// Ordered (name, value) pairs; order and repeated names are kept.
using QueryItems = std::vector<std::pair<std::string, std::string>>;

// One request. Fields in the order callers usually fill them with designated initializers:
//   HTTP::call("GitHub", {.url = "https://api.github.com/user",
//                         .headers = {{"Authorization", "Bearer " + token}},
//                         .stop = ctx.stop});
struct HTTPRequest {
  std::string method = "GET";
  std::string url;   // the full address; may carry a query of its own
  StringMap headers;
  QueryItems query;  // appended to the address's query, each name and value percent-encoded
  std::optional<Json> json;         // compact JSON body, Content-Type application/json
  std::optional<QueryItems> form;   // urlencoded body (when no json), %20 for blanks
  std::optional<double> timeout;    // seconds for the whole transfer instead of 60
  // The most bytes of decoded body to accept instead of 64 MB, for the few downloads that need
  // more (or a test that wants less).
  std::optional<size_t> maxBody;
  // More header names (any case) never sent to another host on a redirect, beyond the ones that
  // always stay behind (Authorization, Cookie, and names with key, token, secret and the like).
  std::set<std::string> secretHeaders;
  // Requesting a stop ends the request at once with a network error.
  std::stop_token stop;
};

namespace HTTP {

// Sends a request and returns its reply, whatever the status. Throws MorviError: invalid "Bad
// address." when the address does not parse; network "No connection to <host>." for any failure
// of the transport (host as the caller wrote it, "the provider" when there is none) and for a
// cancelled or refused redirect; network "<host> did not answer in time." when the host took the
// connection and no answer came within the limits; network "No reply from the provider." when
// the answer is not HTTP; provider "The provider sent a reply that is not JSON." when the decoded
// body grows past the request's maxBody (the transfer ends there). A Content-Type the body sets
// replaces the caller's.
// Every request carries the User-Agent "Morvilane/1.0 (Linux)" unless the caller sets one.
HTTPResponse send(const HTTPRequest& request);

// send, then the mapped MorviError (see failure()) for every status outside 200 to 299; `name` is
// the service's display name used in messages ("GitHub", "Stripe").
HTTPResponse call(std::string_view name, const HTTPRequest& request);

// Percent-encodes every byte but ASCII letters, digits, "-", ".", "_" and "~" (a blank is %20):
// the form of query and form names and values, and of ids placed in a path segment.
std::string encode(std::string_view text);

}  // namespace HTTP
}  // namespace morvi
