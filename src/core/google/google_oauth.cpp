#include "core/google/google_oauth.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "core/google/loopback_server.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/keychain.h"
#include "core/support/numbers.h"

namespace morvi::GoogleOAuth {

namespace {

constexpr std::string_view kSignInAgain = "Google needs you to sign in again.";
constexpr std::string_view kRefusedKey = "refused";
constexpr double kDefaultLifetime = 3600;
// Google's access tokens live an hour, twelve at the most; a reply naming a longer life is taken
// as this one, so a wild figure cannot store an expiry that never comes.
constexpr double kLongestLifetime = 86400;
// Tokens are renewed this long before Google says they end, so a request never carries one that
// runs out on the way.
constexpr double kExpiryMargin = 60;

std::mutex bundledMutex;
Client bundledClient;

double currentTime() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

MorviError authError(std::string message) {
  return MorviError(MorviError::Kind::auth, std::move(message));
}

// Query values keep ":" and "/" readable, as Google's own examples do; every other character
// outside the unreserved set is escaped.
std::string queryValue(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letterOrDigit || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) {
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

std::vector<std::string> splitAtBlanks(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    if (blank != 0) pieces.emplace_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return pieces;
}

// The stored expiry: a finite decimal number, read whole.
std::optional<double> readExpiry(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string expiryAfter(const Json& reply) {
  const double lifetime =
      std::clamp(JsonAccess::number(reply, "expires_in").value_or(kDefaultLifetime), 0.0, kLongestLifetime);
  return Numbers::formatDouble(currentTime() + lifetime - kExpiryMargin);
}

std::string authorizationAddress(const Client& client, const std::string& redirect,
                                 const std::vector<std::string>& scopes, const std::string& challenge,
                                 const std::string& state, const std::string& loginHint) {
  std::vector<std::pair<std::string_view, std::string>> items{
      {"client_id", client.id},  {"redirect_uri", redirect},    {"response_type", "code"},
      {"scope", joined(scopes)}, {"code_challenge", challenge}, {"code_challenge_method", "S256"},
      {"state", state},          {"access_type", "offline"},    {"prompt", "consent"},
  };
  // Google preselects that account on its page, so signing one in again is not done as another.
  if (!loginHint.empty()) items.emplace_back("login_hint", loginHint);
  std::string address(authorizationEndpoint);
  char separator = '?';
  for (const auto& [name, value] : items) {
    address += separator;
    address += name;
    address += '=';
    address += queryValue(value);
    separator = '&';
  }
  return address;
}

// What Google's refusal of a code exchange says about the client set up for signing in, in words
// that lead to where it is fixed, or about the code; none for every other refusal.
std::optional<std::string> exchangeProblem(const HTTPResponse& response) {
  Json reply;
  try {
    reply = response.json();
  } catch (const MorviError&) {
    return std::nullopt;
  }
  if (!reply.is_object()) return std::nullopt;
  const std::string error = JsonAccess::string(reply, "error").value_or("");
  const std::string description = JsonAccess::string(reply, "error_description").value_or("");
  if (error == "invalid_client") {
    return "Google does not accept the Google client's ID or secret. Check both in Settings under Google client.";
  }
  if (error == "invalid_request" && description.find("client_secret") != std::string::npos) {
    return "Google needs the Google client's secret. Add it in Settings under Google client.";
  }
  if (error == "unauthorized_client" || error == "redirect_uri_mismatch") {
    return "This Google client cannot sign in from a desktop program. Set up a client of type Desktop app in "
           "Settings under Google client.";
  }
  // A code works once and for minutes only: the browser's page was reloaded, or came back late.
  if (error == "invalid_grant") {
    return "Google no longer accepts this sign-in: its code was already used or has expired. Start the "
           "sign-in again.";
  }
  return std::nullopt;
}

// Google's error codes are short words; a redirect may carry anything, so what is shown is cut.
constexpr size_t kLongestErrorCode = 40;

// The callback's "error" as Google's error code: the characters an OAuth error code may hold
// (printable ASCII but '"' and '\\'), cut.
std::string errorCode(std::string_view value) {
  std::string code;
  for (const char c : value) {
    if (c >= 0x20 && c <= 0x7e && c != '"' && c != '\\') code += c;
  }
  if (code.size() > kLongestErrorCode) code = code.substr(0, kLongestErrorCode) + "\u2026";
  return code;
}

// What the sign-in checks the redirect against and sends with its code.
struct Exchange {
  std::string state;
  std::string verifier;
  std::string redirect;
};

// Judges the redirect's query and exchanges its code for tokens.
Tokens exchange(const Client& client, const StringMap& query, const Exchange& sent, SignInStop* stop) {
  if (const auto error = query.find("error"); error != query.end()) {
    if (error->second == "access_denied") throw authError("Google sign-in was cancelled.");
    throw authError("Google sign-in failed (" + errorCode(error->second) + ").");
  }
  const auto returnedState = query.find("state");
  const auto code = query.find("code");
  if (returnedState == query.end() || returnedState->second != sent.state || code == query.end()) {
    throw authError("Google sign-in returned an unexpected reply.");
  }

  QueryItems form{{"client_id", client.id},
                  {"code", code->second},
                  {"code_verifier", sent.verifier},
                  {"grant_type", "authorization_code"},
                  {"redirect_uri", sent.redirect}};
  if (!client.secret.empty()) form.emplace_back("client_secret", client.secret);
  const HTTPResponse response = HTTP::send({.method = "POST",
                                            .url = std::string(tokenEndpoint),
                                            .form = form,
                                            .stop = stop ? stop->token() : std::stop_token()});
  if (response.status < 200 || response.status > 299) {
    if (auto problem = exchangeProblem(response)) throw authError(std::move(*problem));
    throw HTTP::failure("Google", response);
  }
  const Json reply = response.object();

  const auto accessToken = JsonAccess::string(reply, "access_token");
  const auto refreshToken = JsonAccess::string(reply, "refresh_token");
  if (!accessToken || !refreshToken) {
    throw authError(
        "Google did not return a refresh token. Remove Morvilane under myaccount.google.com/permissions and "
        "sign in again.");
  }
  const std::vector<std::string> granted = splitAtBlanks(JsonAccess::string(reply, "scope").value_or(""));
  Tokens tokens;
  tokens.idToken = JsonAccess::string(reply, "id_token").value_or("");
  tokens.email = emailFromIdToken(tokens.idToken).value_or("Google account");
  tokens.secrets = {
      {"refresh_token", *refreshToken}, {"access_token", *accessToken}, {"expiry", expiryAfter(reply)},
      {"scopes", joined(granted)},      {"client_id", client.id},       {"client_secret", client.secret},
  };
  return tokens;
}

}  // namespace

const std::vector<std::string>& scopes() {
  static const std::vector<std::string> list{
      "https://www.googleapis.com/auth/analytics.readonly",
      "https://www.googleapis.com/auth/webmasters.readonly",
      "openid",
      "email",
  };
  return list;
}

Client bundled() {
  std::lock_guard lock(bundledMutex);
  return bundledClient;
}

void setBundled(Client client) {
  std::lock_guard lock(bundledMutex);
  bundledClient = std::move(client);
}

Client client(const Settings& settings) {
  if (settings.googleClientId.empty()) return bundled();
  Client own{settings.googleClientId, settings.googleClientSecret};
  if (const auto item = Keychain::get(std::string(ownClientRef))) {
    if (const auto secret = item->find("secret"); secret != item->end()) own.secret = secret->second;
  }
  return own;
}

Tokens authorize(const Client& client, const std::vector<std::string>& scopes,
                 const std::function<void(const std::string&)>& open, double timeout, SignInStop* stop,
                 const Acceptance& accept, const std::string& loginHint) {
  if (client.id.empty()) {
    throw MorviError(
        MorviError::Kind::invalid,
        "Google sign-in is not set up in this build. Add your own OAuth client in Settings, Advanced.");
  }
  const std::string verifier = randomString(64);
  const std::string challenge = codeChallenge(verifier);
  const std::string state = randomString(24);

  if (stop) stop->check();
  // Declared before the watch, so the watch ends first and the server is stopped last: once it
  // has answered the browser, also when the sign-in fails.
  LoopbackServer server;
  const std::string redirect = "http://127.0.0.1:" + std::to_string(server.start());
  struct Watch {
    SignInStop* stop;
    ~Watch() {
      if (stop) stop->watch(nullptr);
    }
  } watch{stop};
  if (stop) stop->watch(&server);
  open(authorizationAddress(client, redirect, scopes, challenge, state, loginHint));
  const StringMap query = server.waitForRedirect(timeout);

  // The browser waits for what became of its redirect, and is told it.
  try {
    if (stop) stop->check();
    Tokens tokens =
        exchange(client, query, {.state = state, .verifier = verifier, .redirect = redirect}, stop);
    if (stop) stop->check();
    if (accept) accept(tokens);
    server.conclude({.connected = true, .reason = {}});
    return tokens;
  } catch (const MorviError& error) {
    try {
      // A stop while Google was answering says so, rather than how the cancelled request ended.
      if (stop) stop->check();
    } catch (const MorviError& stopped) {
      server.conclude({.connected = false, .reason = stopped.message()});
      throw;
    }
    server.conclude({.connected = false, .reason = error.message()});
    throw;
  } catch (...) {
    server.conclude({});
    throw;
  }
}

std::optional<std::string> storedToken(const FetchContext& ctx) {
  const StringMap& secrets = ctx.secrets;
  const auto stored = secrets.find("access_token");
  if (stored == secrets.end()) return std::nullopt;
  const auto expiry = secrets.find("expiry");
  const auto until =
      readExpiry(expiry == secrets.end() ? std::string_view{} : std::string_view(expiry->second));
  if (until && *until > ctx.now) return stored->second;
  return std::nullopt;
}

std::string renewedToken(const FetchContext& ctx) {
  const StringMap& secrets = ctx.secrets;
  const auto refreshToken = secrets.find("refresh_token");
  const auto clientId = secrets.find("client_id");
  if (refreshToken == secrets.end() || clientId == secrets.end()) throw authError(std::string(kSignInAgain));

  QueryItems form{{"client_id", clientId->second},
                  {"refresh_token", refreshToken->second},
                  {"grant_type", "refresh_token"}};
  if (const auto secret = secrets.find("client_secret"); secret != secrets.end() && !secret->second.empty()) {
    form.emplace_back("client_secret", secret->second);
  }
  const HTTPResponse response =
      HTTP::send({.method = "POST", .url = std::string(tokenEndpoint), .form = form, .stop = ctx.stop});
  if (response.status == 400 || response.status == 401) {
    // Kept with the account, so connecting it again signs in instead of reusing dead tokens.
    StringMap marked = secrets;
    marked[std::string(kRefusedKey)] = "1";
    if (ctx.saveSecrets) ctx.saveSecrets(marked);
    throw authError("Google access was revoked or has expired. Sign in again.");
  }
  const MorviError noAnswer(MorviError::Kind::network, "Google's sign-in service did not answer.");
  if (response.status != 200) throw noAnswer;
  Json reply;
  try {
    reply = response.json();
  } catch (const MorviError&) {
    throw noAnswer;
  }
  const auto token = reply.is_object() ? JsonAccess::string(reply, "access_token") : std::nullopt;
  if (!token) throw noAnswer;

  StringMap renewed = secrets;
  renewed["access_token"] = *token;
  renewed["expiry"] = expiryAfter(reply);
  if (ctx.saveSecrets) ctx.saveSecrets(renewed);
  return *token;
}

std::string accessToken(const FetchContext& ctx) {
  if (ctx.secrets.empty()) throw authError(std::string(kSignInAgain));
  if (auto stored = storedToken(ctx)) return std::move(*stored);
  return renewedToken(ctx);
}

bool refused(const StringMap& secrets) {
  return secrets.contains(std::string(kRefusedKey));
}

bool hasScope(const FetchContext& ctx, std::string_view scope) {
  const auto granted = ctx.secrets.find("scopes");
  return granted != ctx.secrets.end() && granted->second.find(scope) != std::string::npos;
}

}  // namespace morvi::GoogleOAuth
