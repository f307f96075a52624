/*
 * Plays an OAuth authorization-code sign-in with PKCE, and the APIs behind it, inside the test
 * process. consent() turns a sign-in address into a code, the token endpoint swaps that code for
 * an access token and a refresh token, and the handlers set by serve() look up the bearer token
 * and its scopes before giving their scripted reply. Codes, tokens and the counter that numbers
 * them are shared by the test's thread and the fake provider's server threads, so mutex_ guards
 * them. It is not recursive, so a method releases it before calling another that locks it.
 */
#include "support/fake_google.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/support/crypto.h"
#include "core/support/http.h"
#include "support/browser.h"

namespace morvi::test {
namespace {

constexpr const char* kTokenHost = "oauth2.googleapis.com";

// A name that comes more than once keeps its last value, since each assignment overwrites the one
// before.
std::map<std::string, std::string> itemsOf(std::string_view query) {
  std::map<std::string, std::string> items;
  for (auto& [name, value] : browser::items(query)) items[name] = std::move(value);
  return items;
}

// A missing field and an empty one look the same to callers, so a token request without a
// client_id is refused just like one with a wrong client_id.
std::string valueOf(const std::map<std::string, std::string>& items, const std::string& name) {
  const auto found = items.find(name);
  return found == items.end() ? std::string() : found->second;
}

// Splits at blanks and drops empty pieces: "a  b" gives "a", then skips the second blank, then
// gives "b".
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> list;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    if (blank != 0) list.emplace_back(text.substr(0, blank));
    // Without this break the last word would loop forever: npos + 1 wraps to 0, so remove_prefix
    // would take nothing off.
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return list;
}

// The reverse of words(): the blank goes in only once there is text before it, so an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& item : list) text += (text.empty() ? "" : " ") + item;
  return text;
}

// Google lists the identity scopes under their full names in what it grants.
std::string grantedName(const std::string& asked) {
  // consent() stores scopes under the names returned here, and serve() compares against those. A
  // route that needs the email scope must therefore be given the full name. Other scopes pass
  // through unchanged.
  if (asked == "email") return "https://www.googleapis.com/auth/userinfo.email";
  if (asked == "profile") return "https://www.googleapis.com/auth/userinfo.profile";
  return asked;
}

// Google's refusals of the token endpoint: {"error": ..., "error_description": ...}. A code used
// twice, as quoted in https://github.com/atinux/nuxt-auth-utils/issues/440; a revoked refresh
// token, as quoted in https://workos.com/blog/invalid-grant-oauth-errors-by-provider; an unknown
// client, as quoted in https://github.com/simonrob/email-oauth2-proxy/issues/362.
FakeReply refusal(const std::string& error, const std::string& description, int status) {
  return FakeReply::json({{"error", error}, {"error_description", description}}, status);
}

// An unsigned ID token naming the account; the program reads only its "email" claim.
std::string idToken(const std::string& email) {
  const Json claims{{"iss", "https://accounts.google.com"}, {"email", email}, {"email_verified", true}};
  // The three dot-separated parts of a JWT. The last part is the same fixed text for every token,
  // so a client that verified signatures would reject it.
  return Crypto::base64url(R"({"alg":"RS256","typ":"JWT"})") + "." + Crypto::base64url(claims.dump()) +
         ".c2lnbmF0dXJl";
}

// The S256 method of PKCE: the hash is encoded from its raw bytes, not from a hex string, so it
// must match what the client put in code_challenge character for character.
std::string challengeOf(const std::string& verifier) {
  const auto digest = Crypto::sha256(verifier);
  return Crypto::base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The API's answer to a dead token, as quoted in
// https://github.com/matomo-org/plugin-GoogleAnalyticsImporter/issues/468.
FakeReply unauthenticated() {
  return FakeReply::json(
      {{"error",
        {{"code", 401},
         {"message",
          "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or "
          "other valid authentication credential. See "
          "https://developers.google.com/identity/sign-in/web/devconsole-project."},
         {"errors",
          {{{"message", "Invalid Credentials"},
            {"domain", "global"},
            {"reason", "authError"},
            {"location", "Authorization"},
            {"locationType", "header"}}}},
         {"status", "UNAUTHENTICATED"}}}},
      401);
}

// The API's answer to a token without the scope it needs, as quoted in
// https://github.com/analogdotnow/Analog/issues/296 (with this service's name).
FakeReply scopeInsufficient(const std::string& host) {
  return FakeReply::json({{"error",
                           {{"code", 403},
                            {"message", "Request had insufficient authentication scopes."},
                            {"errors",
                             {{{"message", "Insufficient Permission"},
                               {"domain", "global"},
                               {"reason", "insufficientPermissions"}}}},
                            {"status", "PERMISSION_DENIED"},
                            {"details",
                             {{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                               {"reason", "ACCESS_TOKEN_SCOPE_INSUFFICIENT"},
                               {"domain", "googleapis.com"},
                               {"metadata", {{"service", host}}}}}}}}},
                         403);
}

}  // namespace

// The handler keeps a pointer to this object, so the object must live until the provider is reset
// or no more token requests can come. Because it is set with replyBy, a reply a test queues for
// the token route is played first.
FakeGoogle::FakeGoogle(FakeProvider& fake) : fake_(fake) {
  fake_.replyBy("POST", kTokenHost, "/token",
                [this](const RecordedRequest& request) { return token(request); });
}

FakeGoogle::Redirect FakeGoogle::consent(const std::string& address, const std::string& email,
                                         const std::set<std::string>& unticked) {
  // With no "?" in the address, find gives npos and npos + 1 is 0, so the whole address is read as
  // the query.
  const auto asked = itemsOf(std::string_view(address).substr(address.find('?') + 1));
  Code code{.email = email,
            .scopes = {},
            .challenge = valueOf(asked, "code_challenge"),
            .redirect = valueOf(asked, "redirect_uri")};
  // `unticked` is matched against the names as asked, before grantedName() changes them: to untick
  // the email scope, pass "email", not its full address.
  for (const auto& scope : words(valueOf(asked, "scope"))) {
    if (!unticked.contains(scope)) code.scopes.push_back(grantedName(scope));
  }
  std::string issued;
  {
    std::lock_guard lock(mutex_);
    // Codes and tokens draw on one counter. On a new fake the first consent issues "4/0AeanS01",
    // and exchanging it makes access token "ya29.a0AfB_2" and refresh token "1//0gLq_2".
    issued = "4/0AeanS0" + std::to_string(++issued_);
    codes_[issued] = code;
  }
  Redirect redirect;
  redirect.port = static_cast<uint16_t>(std::stoi(code.redirect.substr(code.redirect.rfind(':') + 1)));
  redirect.target = "/?state=" + HTTP::encode(valueOf(asked, "state")) + "&code=" + HTTP::encode(issued) +
                    "&scope=" + HTTP::encode(joined(code.scopes));
  return redirect;
}

// Pairs the old code with the state and port of the new sign-in, so a client that compares states
// lets the redirect through and the old code gets as far as exchange().
FakeGoogle::Redirect FakeGoogle::replay(const Redirect& earlier, const std::string& address) {
  const auto asked = itemsOf(std::string_view(address).substr(address.find('?') + 1));
  const std::string redirect = valueOf(asked, "redirect_uri");
  const auto query = itemsOf(std::string_view(earlier.target).substr(earlier.target.find('?') + 1));
  return {
      static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1))),
      "/?state=" + HTTP::encode(valueOf(asked, "state")) + "&code=" + HTTP::encode(valueOf(query, "code"))};
}

// Only the live tokens go. accessTokens() still lists the revoked ones, because accessOrder_ is a
// history of what was issued.
void FakeGoogle::revoke(const std::string& email) {
  std::lock_guard lock(mutex_);
  std::erase_if(accessTokens_, [&](const auto& entry) { return entry.second.email == email; });
  std::erase_if(refreshTokens_, [&](const auto& entry) { return entry.second.email == email; });
}

void FakeGoogle::serve(const std::string& method, const std::string& host, const std::string& path,
                       std::string scope, FakeReply reply) {
  fake_.replyBy(
      method, host, path,
      [this, host, scope = std::move(scope), reply = std::move(reply)](const RecordedRequest& request) {
        // A request without the header yields an empty string, which fails the "Bearer " test
        // below and ends in the same 401 as an unknown or revoked token.
        const std::string bearer = request.header("authorization").value_or("");
        std::lock_guard lock(mutex_);
        const auto token =
            bearer.starts_with("Bearer ") ? accessTokens_.find(bearer.substr(7)) : accessTokens_.end();
        if (token == accessTokens_.end()) return unauthenticated();
        // The token is checked before its scope, so a dead token gets 401 even if it once had the
        // scope. The match is on the exact granted name.
        if (std::ranges::find(token->second.scopes, scope) == token->second.scopes.end())
          return scopeInsufficient(host);
        return reply;
      });
}

// As quoted in https://github.com/google-gemini/gemini-cli/issues/1343 (with this API's names).
FakeReply FakeGoogle::serviceDisabled(const std::string& host, const std::string& title) {
  const std::string activation =
      "https://console.developers.google.com/apis/api/" + host + "/overview?project=morvi-test-395446";
  return FakeReply::json(
      {{"error",
        {{"code", 403},
         {"message", title + " has not been used in project morvi-test-395446 before or it is disabled. Enable it "
                             "by visiting " +
                         activation +
                         " then retry. If you enabled this API recently, wait a few minutes for the action to "
                         "propagate to our systems and retry."},
         {"status", "PERMISSION_DENIED"},
         {"details",
          {{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
            {"reason", "SERVICE_DISABLED"},
            {"domain", "googleapis.com"},
            {"metadata",
             {{"serviceTitle", title},
              {"consumer", "projects/morvi-test-395446"},
              {"containerInfo", "morvi-test-395446"},
              {"service", host},
              {"activationUrl", activation}}}}}}}}},
      403);
}

// Returns a copy, so the caller can go through it while server threads issue more tokens.
std::vector<std::string> FakeGoogle::accessTokens() const {
  std::lock_guard lock(mutex_);
  return accessOrder_;
}

FakeReply FakeGoogle::token(const RecordedRequest& request) {
  const auto form = itemsOf(request.body);
  // Checked before the grant is looked at, so a request from the wrong client does not spend its
  // code.
  if (valueOf(form, "client_id") != clientId)
    return refusal("invalid_client", "The OAuth client was not found.", 401);
  const std::string grant = valueOf(form, "grant_type");
  if (grant == "authorization_code") return exchange(form);
  if (grant == "refresh_token") return renew(form);
  return refusal("unsupported_grant_type", "Invalid grant_type: " + grant, 400);
}

FakeReply FakeGoogle::exchange(const std::map<std::string, std::string>& form) {
  // The grant is copied out so that the lock can end with the inner block: issue() locks the same
  // mutex and would deadlock if it were still held.
  Token grant;
  {
    std::lock_guard lock(mutex_);
    const auto code = codes_.find(valueOf(form, "code"));
    if (code == codes_.end() || code->second.used) return refusal("invalid_grant", "Bad Request", 400);
    // Spent by the first try, whatever becomes of it.
    code->second.used = true;
    // The code is already marked used here, so a wrong verifier followed by the right one gets
    // "Bad Request" the second time. A sign-in that sent no code_challenge cannot pass, as the
    // hash is never empty.
    if (challengeOf(valueOf(form, "code_verifier")) != code->second.challenge) {
      return refusal("invalid_grant", "Invalid code verifier.", 400);
    }
    if (valueOf(form, "redirect_uri") != code->second.redirect) {
      return refusal("redirect_uri_mismatch", "Bad Request", 400);
    }
    grant = {code->second.email, code->second.scopes};
  }
  return issue(grant, true);
}

// The refresh token stays in the map and no new one is sent, so the client must keep using the one
// it has. As in exchange(), the lock ends before issue().
FakeReply FakeGoogle::renew(const std::map<std::string, std::string>& form) {
  Token grant;
  {
    std::lock_guard lock(mutex_);
    const auto refresh = refreshTokens_.find(valueOf(form, "refresh_token"));
    if (refresh == refreshTokens_.end())
      return refusal("invalid_grant", "Token has been expired or revoked.", 400);
    grant = refresh->second;
  }
  return issue(grant, false);
}

// Google's token reply
// (https://developers.google.com/identity/protocols/oauth2/native-app#exchange-authorization-code).
FakeReply FakeGoogle::issue(const Token& grant, bool withRefreshToken) {
  std::lock_guard lock(mutex_);
  const std::string number = std::to_string(++issued_);
  const std::string access = "ya29.a0AfB_" + number;
  accessTokens_[access] = grant;
  accessOrder_.push_back(access);
  // The lifetime is only reported: nothing here ages a token, and it works until revoke() removes
  // it. Earlier access tokens of the same grant stay valid too.
  Json reply{{"access_token", access},
             {"expires_in", 3599},
             {"scope", joined(grant.scopes)},
             {"token_type", "Bearer"},
             {"id_token", idToken(grant.email)}};
  if (withRefreshToken) {
    const std::string refresh = "1//0gLq_" + number;
    refreshTokens_[refresh] = grant;
    reply["refresh_token"] = refresh;
  }
  return FakeReply::json(reply);
}

}  // namespace morvi::test
