#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/google/sign_in_stop.h"
#include "core/model/settings.h"
#include "core/support/json_codec.h"

namespace morvi {

// Google sign-in in the user's browser (authorisation code with PKCE S256 and a loopback
// redirect), and the renewal of its access token on later fetches.
//
// The secrets of a signed-in account, as stored in the keyring: "refresh_token", "access_token",
// "expiry" (seconds since 1970 as decimal text, 60 s before the token really ends), "scopes"
// (granted scopes separated by blanks), "client_id" and "client_secret" (possibly empty).
// Renewals rewrite "access_token" and "expiry" only and carry every other key along; they always
// use the client stored with the account, whatever the settings name now. A renewal Google refuses
// adds "refused" ("1"): the account then needs a new sign-in, which replaces the whole item.
//
// Every operation that waits (authorize, accessToken) blocks its thread: call them from workers.
// Nothing here logs or shows a token, a code or an address with its query.
namespace GoogleOAuth {

// An OAuth client registration. An empty id means no client is set up; an empty secret is never
// sent.
struct Client {
  std::string id;
  std::string secret;

  bool operator==(const Client&) const = default;
};

// The outcome of one sign-in.
struct Tokens {
  std::string email;    // from the ID token; "Google account" when it names none
  StringMap secrets;    // exactly the six keys above
  std::string idToken;  // as received; "" when the reply had none
};

// The keyring item holding the secret of the user's own client, under the key "secret".
inline constexpr std::string_view ownClientRef = "google.client";
inline constexpr std::string_view authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view tokenEndpoint = "https://oauth2.googleapis.com/token";

// The scopes of the Analytics, Firebase and Search Console sign-in.
const std::vector<std::string>& scopes();

// The client built into the program: empty until the application sets it at launch.
Client bundled();
void setBundled(Client client);

// The client to sign in with: the user's own when the settings name a client id (its secret from
// the keyring item ownClientRef, else the settings' secret), otherwise the built-in one. Reads
// the keyring; never fails.
Client client(const Settings& settings);

// Judges a sign-in's tokens, and finishes with them what the sign-in was for, before the browser
// is told the outcome; refuses them by throwing MorviError, whose message the browser's page gives.
using Acceptance = std::function<void(const Tokens&)>;

// Runs one complete sign-in: calls `open` once (from this thread) with the address to show in the
// browser, waits up to `timeout` seconds for the redirect, exchanges its code and has `accept`
// judge the tokens; `stop` may end it early. The browser's page says whether the sign-in
// completed, and why not, once that is known. A `loginHint` (an e-mail address) asks Google for
// that account. Throws MorviError; the HTTP client's transport errors pass through unchanged.
Tokens authorize(const Client& client, const std::vector<std::string>& scopes,
                 const std::function<void(const std::string&)>& open, double timeout,
                 SignInStop* stop = nullptr, const Acceptance& accept = {}, const std::string& loginHint = {});

// A valid access token for the account whose secrets the context carries. When the stored one has
// run out (its expiry is not after ctx.now) it is renewed and the whole renewed secrets are handed
// to ctx.saveSecrets before returning. The context itself is not changed. Throws MorviError.
std::string accessToken(const FetchContext& ctx);
// The stored access token while its expiry lies after ctx.now; none otherwise.
std::optional<std::string> storedToken(const FetchContext& ctx);
// Renews the access token with the stored refresh token, whatever the stored expiry says, and hands
// the renewed secrets to ctx.saveSecrets: for a stored token the service refused before its time
// (revoked, rotated). Throws MorviError.
std::string renewedToken(const FetchContext& ctx);

// Whether Google refused to renew the tokens of these secrets, so only a new sign-in serves.
bool refused(const StringMap& secrets);

// Whether the stored "scopes" text contains `scope` literally (case-sensitive).
bool hasScope(const FetchContext& ctx, std::string_view scope);

// `length` characters drawn uniformly from the RFC 7636 unreserved characters with the system's
// secure random source.
std::string randomString(size_t length);
// The S256 challenge of a PKCE verifier: its SHA-256 in Base64url without padding.
std::string codeChallenge(std::string_view verifier);
// The "email" claim of an ID token; none when the token does not decode to one.
std::optional<std::string> emailFromIdToken(std::string_view token);

}  // namespace GoogleOAuth
}  // namespace morvi
