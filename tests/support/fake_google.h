#pragma once

// Google's sign-in and APIs as the loopback fake provider plays them, refusing what Google refuses:
// a code works once, for the client and the PKCE verifier it was issued to; a token carries the
// scopes the user left ticked on the consent screen; a revoked account renews no more; an API
// answers a dead token 401 and a token without its scope 403 ACCESS_TOKEN_SCOPE_INSUFFICIENT, with
// Google's error bodies.
//
//   FakeGoogle google;                    // after FakeProvider::shared().reset()
//   google.serve("GET", "www.googleapis.com", "/webmasters/v3/sites", kSearchConsoleScope, reply);
//   ... the program opens a sign-in address ...
//   const auto redirect = google.consent(address, "ann@example.com");
//   browser::get(redirect.port, redirect.target);   // the browser comes back with the code

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_provider.h"

namespace morvi::test {

class FakeGoogle {
 public:
  static constexpr const char* clientId = "cid.apps.googleusercontent.com";

  // Routes Google's token endpoint to this fake. The fake provider's reset ends that.
  explicit FakeGoogle(FakeProvider& fake = FakeProvider::shared());
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  // Where Google sends the browser back after its consent screen.
  struct Redirect {
    uint16_t port = 0;
    std::string target;  // "/?state=...&code=...&scope=..."
  };
  // The user on Google's consent screen of the sign-in at `address` (an authorisation address the
  // program opened): signs in as `email`, leaving ticked the asked scopes that `unticked` does not
  // name, and approves. Issues a code for that grant.
  Redirect consent(const std::string& address, const std::string& email,
                   const std::set<std::string>& unticked = {});
  // The same browser coming back with a code issued before, as a reloaded tab would.
  static Redirect replay(const Redirect& earlier, const std::string& address);

  // The user removes the program's access in their Google account: every token of the account
  // stops working, its refresh tokens included.
  void revoke(const std::string& email);

  // Answers the route with `reply` for a live bearer token that grants `scope`, as the API would.
  void serve(const std::string& method, const std::string& host, const std::string& path, std::string scope,
             FakeReply reply);

  // An API's answer to a live token when the client's Google Cloud project has the API switched
  // off: 403 PERMISSION_DENIED with the reason SERVICE_DISABLED, naming the API.
  static FakeReply serviceDisabled(const std::string& host, const std::string& title);

  // The access tokens Google has handed out, oldest first.
  std::vector<std::string> accessTokens() const;

 private:
  struct Code {
    std::string email;
    std::vector<std::string> scopes;
    std::string challenge;
    std::string redirect;
    bool used = false;
  };
  struct Token {
    std::string email;
    std::vector<std::string> scopes;
  };

  FakeReply token(const RecordedRequest& request);
  FakeReply exchange(const std::map<std::string, std::string>& form);
  FakeReply renew(const std::map<std::string, std::string>& form);
  // A new access token (and refresh token, when asked) for the grant, in Google's reply.
  FakeReply issue(const Token& grant, bool withRefreshToken);

  FakeProvider& fake_;
  mutable std::mutex mutex_;
  int issued_ = 0;
  std::map<std::string, Code> codes_;
  std::map<std::string, Token> accessTokens_;
  std::vector<std::string> accessOrder_;
  std::map<std::string, Token> refreshTokens_;
};

}  // namespace morvi::test
