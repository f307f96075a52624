/*
 * Runs Google sign-in and token renewal against a fake token endpoint and a simulated browser. In
 * a sign-in, authorize hands over an address, the browser calls back on a loopback port, the code
 * is exchanged for tokens, and the page the browser ends on is kept for checking. The access token
 * tests start from stored secrets instead, with a fixed time and a callback that records what is
 * saved. The secret store, the bundled client and the fake provider are shared by the process, so
 * the fixture sets them up for each test and restores the first two afterwards.
 */
#include "core/google/google_oauth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/model/morvi_error.h"
#include "core/support/keychain.h"
#include "core/support/secret_store_memory.h"
#include "support/browser.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

namespace browser = test::browser;
using test::FakeReply;
using Items = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kTokenHost = "oauth2.googleapis.com";
constexpr const char* kAnalytics = "https://www.googleapis.com/auth/analytics.readonly";

// Expiry times are written from the real clock, so tests read this before and after a call and
// require the stored time to lie between the two, shifted by the expected lifetime.
double clockNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Collects bytes in buffer and writes one character for each six bits. Bits left at the end are
// filled up with zeros, and no "=" is added: the single byte "a" gives "YQ". Older bits pushed out
// at the top of buffer no longer matter, since they were written before.
std::string base64url(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed and overwrite
    // the bits collected before it.
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text += kAlphabet[(buffer >> bits) & 63];
    }
  }
  if (bits > 0) text += kAlphabet[(buffer << (6 - bits)) & 63];
  return text;
}

// Joins header, claims and a third part that is the same for any claims, so these tokens serve for
// reading claims and not for checking a signature.
std::string idToken(const Json& claims) {
  return base64url(R"({"alg":"RS256"})") + "." + base64url(claims.dump()) + ".c2lnbmF0dXJl";
}

class GoogleOAuthTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clears replies and recorded requests left by an earlier test, as the provider is one shared
    // object.
    fake().reset();
    // useStore returns the store that was in force, which TearDown needs to put back.
    previousStore_ = Keychain::useStore(secrets_);
    previousBundled_ = GoogleOAuth::bundled();
  }
  void TearDown() override {
    Keychain::useStore(previousStore_);
    GoogleOAuth::setBundled(previousBundled_);
  }

  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }

  // Signs in with a browser that follows the authorisation address back to the loopback server
  // with the query `answer` builds from the address's own items; keeps the address and the page
  // the browser is shown once the sign-in is over. `accept` judges the tokens.
  GoogleOAuth::Tokens signIn(
      const GoogleOAuth::Client& client,
      const std::function<std::string(const std::map<std::string, std::string>&)>& answer,
      const std::vector<std::string>& scopes = {kAnalytics, "openid"},
      const GoogleOAuth::Acceptance& accept = {}) {
    std::future<std::string> page;
    // Waits for the browser's thread, so page_ is complete before a test looks at it. The future
    // is not valid if the browser was never opened.
    const auto keepPage = [&] {
      if (page.valid()) page_ = page.get();
    };
    try {
      auto tokens = GoogleOAuth::authorize(
          client, scopes,
          [&](const std::string& address) {
            address_ = address;
            const std::string query = address.substr(address.find('?') + 1);
            // Kept as a list for the checks on order; the map built from it below loses that
            // order.
            sent_ = browser::items(query);
            const std::map<std::string, std::string> byName(sent_.begin(), sent_.end());
            const std::string redirect = byName.at("redirect_uri");
            const auto port = static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
            // The request needs its own thread, because its page comes only once the sign-in is
            // over and authorize is still inside this callback. The target is built before the
            // thread starts, since byName ends with the callback.
            page = std::async(std::launch::async,
                              [port, target = "/?" + answer(byName)] { return browser::get(port, target); });
          },
          30, nullptr, accept);
      keepPage();
      return tokens;
    } catch (...) {
      // A refused sign-in has a page too, so it is collected before the error goes on to the test.
      keepPage();
      throw;
    }
  }
  // The reason the browser's page gives for a sign-in that did not complete.
  std::string pageReason() const {
    // Matches the page's markup literally, so a change to its heading or colour turns up here as
    // "(no failure page)".
    const std::string heading = "Sign-in was not completed</h1><p style=\"color:#a1a1aa\">";
    const size_t start = page_.find(heading);
    if (start == std::string::npos) return "(no failure page)";
    const size_t from = start + heading.size();
    return page_.substr(from, page_.find("</p>", from) - from);
  }

  // Echoes the state of this very sign-in. The code is percent-encoded, so it has to reach the
  // exchange as 4/0AbCd.
  static std::string goodRedirect(const std::map<std::string, std::string>& sent) {
    return "state=" + sent.at("state") + "&code=4%2F0AbCd";
  }

  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<SecretStore> previousStore_;
  GoogleOAuth::Client previousBundled_;
  std::string address_;
  Items sent_;
  std::string page_;
};

TEST_F(GoogleOAuthTest, SignInEndToEnd) {
  // The doubled space in scope must shrink to one in the stored secrets, and the 1800 seconds must
  // be stored as a shorter lifetime.
  fake().reply("POST", kTokenHost, "/token",
               FakeReply::json({{"access_token", "ya29.new"},
                                {"refresh_token", "1//refresh"},
                                {"expires_in", 1800},
                                {"scope", "openid  " + std::string(kAnalytics)},
                                {"token_type", "Bearer"},
                                {"id_token", idToken({{"email", "ann@example.com"}, {"sub", "42"}})}}));
  const double before = clockNow();
  const auto tokens = signIn({"cid.apps.googleusercontent.com", "shh"}, goodRedirect);
  const double after = clockNow();

  // The address: Google's endpoint and exactly nine items in order.
  ASSERT_TRUE(address_.starts_with("https://accounts.google.com/o/oauth2/v2/auth?client_id="));
  // Scopes are joined by an encoded space, while their colons and slashes stay as they are.
  EXPECT_NE(address_.find("&scope=https://www.googleapis.com/auth/analytics.readonly%20openid&"),
            std::string::npos);
  std::vector<std::string> names;
  for (const auto& item : sent_) names.push_back(item.first);
  EXPECT_EQ(names,
            (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                      "code_challenge_method", "state", "access_type", "prompt"}));
  const std::map<std::string, std::string> byName(sent_.begin(), sent_.end());
  EXPECT_EQ(byName.at("client_id"), "cid.apps.googleusercontent.com");
  const std::string redirect = byName.at("redirect_uri");
  ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(redirect.find_first_not_of("0123456789", 17), std::string::npos);
  EXPECT_EQ(byName.at("response_type"), "code");
  EXPECT_EQ(byName.at("code_challenge_method"), "S256");
  // The challenge uses the URL form of base64 without padding, so these three characters cannot
  // occur.
  EXPECT_EQ(byName.at("code_challenge").find_first_of("+/="), std::string::npos);
  EXPECT_EQ(byName.at("state").size(), 24u);
  EXPECT_EQ(byName.at("access_type"), "offline");
  EXPECT_EQ(byName.at("prompt"), "consent");
  EXPECT_NE(page_.find("<h1 style=\"font-size:22px\">Connected</h1>"), std::string::npos);

  // The code exchange.
  const auto requests = fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/token");
  EXPECT_EQ(requests[0].query, "");
  // Read as a list so that positions count as well. The secret comes last, where it can be left
  // out without moving the others.
  const Items form = browser::items(requests[0].body);
  ASSERT_EQ(form.size(), 6u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"client_id", "cid.apps.googleusercontent.com"}));
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"code", "4/0AbCd"}));
  EXPECT_EQ(form[2].first, "code_verifier");
  EXPECT_EQ(form[2].second.size(), 64u);
  // Ties the two halves of the sign-in together: the verifier sent with the code has to hash to
  // the challenge sent earlier in the address.
  EXPECT_EQ(GoogleOAuth::codeChallenge(form[2].second), byName.at("code_challenge"));
  EXPECT_EQ(form[3], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(form[4], (std::pair<std::string, std::string>{"redirect_uri", redirect}));
  EXPECT_EQ(form[5], (std::pair<std::string, std::string>{"client_secret", "shh"}));

  EXPECT_EQ(tokens.email, "ann@example.com");
  EXPECT_EQ(tokens.idToken, idToken({{"email", "ann@example.com"}, {"sub", "42"}}));
  StringMap expected{{"refresh_token", "1//refresh"},
                     {"access_token", "ya29.new"},
                     {"scopes", "openid " + std::string(kAnalytics)},
                     {"client_id", "cid.apps.googleusercontent.com"},
                     {"client_secret", "shh"}};
  StringMap got = tokens.secrets;
  // The expiry depends on the clock, so it is taken out and checked by range. The rest is compared
  // as a whole map, where a surplus key would fail.
  const double expiry = std::stod(got["expiry"]);
  got.erase("expiry");
  EXPECT_EQ(got, expected);
  // 1800 seconds less 60: the expiry is stored a minute early, so a token counts as run out before
  // it really ends.
  EXPECT_GE(expiry, before + 1740);
  EXPECT_LE(expiry, after + 1740);
}

TEST_F(GoogleOAuthTest, BareReplyAndClientWithoutSecret) {
  fake().reply("POST", kTokenHost, "/token",
               FakeReply::json({{"access_token", "a"}, {"refresh_token", "r"}}));
  const double before = clockNow();
  const auto tokens = signIn({"cid", ""}, goodRedirect);
  const double after = clockNow();
  // Without an ID token there is no address to show, so a fixed label takes its place.
  EXPECT_EQ(tokens.email, "Google account");
  EXPECT_EQ(tokens.idToken, "");
  // An empty secret is stored as an empty entry but, as checked below, not sent.
  EXPECT_EQ(tokens.secrets.at("client_secret"), "");
  EXPECT_EQ(tokens.secrets.at("scopes"), "");
  const double expiry = std::stod(tokens.secrets.at("expiry"));
  // A reply without a lifetime is taken as one hour, so 3600 - 60 = 3540.
  EXPECT_GE(expiry, before + 3540);
  EXPECT_LE(expiry, after + 3540);
  const auto requests = fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  for (const auto& item : browser::items(requests[0].body)) EXPECT_NE(item.first, "client_secret");
}

// Redirects the sign-in refuses before any code exchange; the browser is told why.
TEST_F(GoogleOAuthTest, RefusedRedirects) {
  struct Case {
    const char* name;
    std::function<std::string(const std::map<std::string, std::string>&)> answer;
    std::string message;
  };
  // A code alone is not enough: a wrong or absent state is refused first. With the right state, an
  // error wins over a code sent along with it.
  const std::vector<Case> cases{
      {"wrong state", [](const auto&) { return std::string("state=forged&code=c"); },
       "Google sign-in returned an unexpected reply."},
      {"no state", [](const auto&) { return std::string("code=c"); },
       "Google sign-in returned an unexpected reply."},
      {"cancelled", [](const auto& sent) { return "error=access_denied&state=" + sent.at("state"); },
       "Google sign-in was cancelled."},
      {"error before code",
       [](const auto& sent) { return "code=c&error=server_error&state=" + sent.at("state"); },
       "Google sign-in failed (server_error)."},
      // Whatever reaches the port is shown as an error code at most: no markup, no page of text.
      {"error past any code",
       [](const auto& sent) {
         // Decoded, the error holds a b tag, the policy name, a newline, a quote, a backslash and
         // 15000 times x. The newline, quote and backslash are gone from the message, and the rest
         // is cut at 40 characters: 3 for the tag, 21 for the name and 16 times x, followed by an
         // ellipsis.
         return "error=%3Cb%3Eadmin_policy_enforced%0A%22%5C" + std::string(15000, 'x') +
                "&state=" + sent.at("state");
       },
       "Google sign-in failed (<b>admin_policy_enforced" + std::string(16, 'x') + "\u2026)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MorviError error = test::thrownError([&] { signIn({"cid", "shh"}, c.answer); });
    EXPECT_EQ(error.kind(), MorviError::Kind::auth);
    EXPECT_EQ(error.message(), c.message);
    // The error's message keeps the raw angle brackets while the page shows them escaped. The
    // replacements contain no bracket themselves, so both loops come to an end.
    std::string escaped = c.message;
    for (size_t at; (at = escaped.find('<')) != std::string::npos;) escaped.replace(at, 1, "&lt;");
    for (size_t at; (at = escaped.find('>')) != std::string::npos;) escaped.replace(at, 1, "&gt;");
    EXPECT_EQ(pageReason(), escaped);
    // Refusal happens before the token endpoint is asked, so no code leaves the program.
    EXPECT_TRUE(fake().requests().empty());
  }
}

// The user stops waiting, while Google's page is open or while Google answers the code: the port
// closes, no tokens come back, and a browser that came back is told the sign-in was stopped. A
// sign-in stopped before it starts opens no browser.
TEST_F(GoogleOAuthTest, AStoppedSignInClosesItsPortAndKeepsNothing) {
  struct Case {
    const char* name;
    bool redirected;
    bool stoppedFirst;
  };
  for (const Case& c :
       {Case{"waiting", false, false}, Case{"exchanging", true, false}, Case{"before", false, true}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    // The endpoint gives no answer, so in the exchanging case nothing but the stop can end the
    // wait before its time limit.
    fake().reply("POST", kTokenHost, "/token", FakeReply::never());
    GoogleOAuth::SignInStop stop;
    if (c.stoppedFirst) stop.stop();
    // Stays empty if the callback is never called, which is how the case stopped beforehand proves
    // that no browser was opened.
    std::optional<uint16_t> port;
    std::thread user;
    std::future<std::string> page;
    const MorviError error = test::thrownError([&] {
      GoogleOAuth::authorize(
          {"cid", "shh"}, {"openid"},
          [&](const std::string& address) {
            const auto items = browser::items(address.substr(address.find('?') + 1));
            const std::map<std::string, std::string> byName(items.begin(), items.end());
            const std::string redirect = byName.at("redirect_uri");
            port = static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
            if (c.redirected) {
              page = std::async(std::launch::async,
                                [port = *port, target = "/?state=" + byName.at("state") + "&code=4%2Fabc"] {
                                  return browser::get(port, target);
                                });
            }
            // Stops from another thread because authorize goes on waiting once this callback
            // returns. In the exchanging case it first waits for the token request, so that the
            // stop falls into the exchange and not before it.
            user = std::thread([&] {
              if (c.redirected) fake().waitForRequests(1);
              stop.stop();
            });
          },
          30, &stop);
    });
    // The thread refers to stop and c, so it has to end before they go out of scope. It is not
    // joinable if the callback never ran.
    if (user.joinable()) user.join();
    EXPECT_EQ(error.kind(), MorviError::Kind::auth);
    EXPECT_EQ(error.message(), "Google sign-in was stopped.");
    if (c.redirected) {
      EXPECT_NE(page.get().find("Google sign-in was stopped."), std::string::npos);
    }
    EXPECT_EQ(port.has_value(), !c.stoppedFirst);
    if (port) {
      // The port has to be closed by the time authorize has thrown, so a new connection must fail.
      EXPECT_THROW(browser::Connection{*port}, std::runtime_error);
    }
    EXPECT_EQ(fake().requests().size(), c.redirected ? 1u : 0u);
  }
  fake().reset();
}

TEST_F(GoogleOAuthTest, EmptyClientFailsBeforeTheBrowserOpens) {
  bool opened = false;
  // A secret without an ID is not a client. The error is of kind invalid, unlike the auth errors
  // of a sign-in that was started.
  const MorviError error = test::thrownError([&] {
    GoogleOAuth::authorize(
        {"", "shh"}, GoogleOAuth::scopes(), [&](const std::string&) { opened = true; }, 30);
  });
  EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
  EXPECT_EQ(error.message(),
            "Google sign-in is not set up in this build. Add your own OAuth client in Settings, Advanced.");
  EXPECT_FALSE(opened);
}

TEST_F(GoogleOAuthTest, NoRedirectInTime) {
  // The callback does nothing and the time allowed is 0, so the wait for a redirect runs out
  // without a browser calling back.
  const MorviError error = test::thrownError([] {
    GoogleOAuth::authorize(
        {"cid", ""}, {"openid"}, [](const std::string&) {}, 0);
  });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "Google sign-in timed out. Try again.");
}

TEST_F(GoogleOAuthTest, TokenReplyFailures) {
  struct Case {
    const char* name;
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
  };
  // A successful reply without a usable refresh token is a failure too, since nothing could renew
  // the access later. Known error codes get a message that says what to do, and invalid_client
  // reads the same whatever its description. A code without a message of its own is quoted with
  // the status as a provider error.
  const std::vector<Case> cases{
      {"no refresh token", FakeReply::json({{"access_token", "a"}, {"expires_in", 3600}}),
       MorviError::Kind::auth,
       "Google did not return a refresh token. Remove Morvilane under myaccount.google.com/permissions and "
       "sign in "
       "again."},
      {"refresh token not text", FakeReply::json({{"access_token", "a"}, {"refresh_token", 7}}),
       MorviError::Kind::auth,
       "Google did not return a refresh token. Remove Morvilane under myaccount.google.com/permissions and "
       "sign in "
       "again."},
      // A client set up wrongly is named as such and leads to the settings. Google's replies as
      // quoted in https://github.com/simonrob/email-oauth2-proxy/issues/362 (unknown client),
      // https://github.com/googleapis/google-api-nodejs-client/issues/1582 (no secret) and
      // https://github.com/diegosouzapw/OmniRoute/issues/117 (wrong secret); the other two carry
      // only the error codes Google documents for them.
      {"unknown client",
       FakeReply::json(
           {{"error", "invalid_client"}, {"error_description", "The OAuth client was not found."}}, 401),
       MorviError::Kind::auth,
       "Google does not accept the Google client's ID or secret. Check both in Settings under Google "
       "client."},
      {"wrong secret",
       FakeReply::json({{"error", "invalid_client"}, {"error_description", "Unauthorized"}}, 401),
       MorviError::Kind::auth,
       "Google does not accept the Google client's ID or secret. Check both in Settings under Google "
       "client."},
      {"no secret",
       FakeReply::json({{"error", "invalid_request"}, {"error_description", "client_secret is missing."}},
                       400),
       MorviError::Kind::auth,
       "Google needs the Google client's secret. Add it in Settings under Google client."},
      {"client of another type", FakeReply::json({{"error", "unauthorized_client"}}, 401),
       MorviError::Kind::auth,
       "This Google client cannot sign in from a desktop program. Set up a client of type Desktop app in "
       "Settings under Google client."},
      {"redirect not allowed", FakeReply::json({{"error", "redirect_uri_mismatch"}}, 400),
       MorviError::Kind::auth,
       "This Google client cannot sign in from a desktop program. Set up a client of type Desktop app in "
       "Settings under Google client."},
      // A code used twice, as quoted in https://github.com/atinux/nuxt-auth-utils/issues/440.
      {"used or expired code",
       FakeReply::json({{"error", "invalid_grant"}, {"error_description", "Bad Request"}}, 400),
       MorviError::Kind::auth,
       "Google no longer accepts this sign-in: its code was already used or has expired. Start the sign-in "
       "again."},
      {"another refusal", FakeReply::json({{"error", "invalid_scope"}}, 400), MorviError::Kind::provider,
       "Google answered 400: invalid_scope"},
      {"rate limited", FakeReply::rateLimited("30"), MorviError::Kind::rateLimited,
       "Google is rate limiting requests."},
      {"not JSON", FakeReply::text("<html>"), MorviError::Kind::provider,
       "The provider sent a reply that is not JSON."},
      {"not an object", FakeReply::json(Json::array({1})), MorviError::Kind::provider,
       "The provider sent an unexpected reply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("POST", kTokenHost, "/token", c.reply);
    // The redirect is a good one, so a failure here can come only from the token reply.
    const MorviError error = test::thrownError([&] { signIn({"cid", "shh"}, goodRedirect); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    // The browser learns it once Google has answered.
    EXPECT_EQ(pageReason(), c.message);
  }
}

// The caller refuses the tokens (a grant without what its sources read): the browser says so.
TEST_F(GoogleOAuthTest, RefusedTokensAreNotCalledConnected) {
  fake().reply("POST", kTokenHost, "/token",
               FakeReply::json({{"access_token", "a"}, {"refresh_token", "r"}}));
  const MorviError refusal(MorviError::Kind::auth, "Google did not grant access to Google Search Console.");
  const MorviError error = test::thrownError([&] {
    // accept is called after the exchange but before the browser gets its page. What it throws
    // leaves authorize with its message unchanged, and the same text goes to the page.
    signIn({"cid", "shh"}, goodRedirect, {kAnalytics}, [&](const GoogleOAuth::Tokens&) { throw refusal; });
  });
  EXPECT_EQ(error.message(), refusal.message());
  EXPECT_EQ(pageReason(), refusal.message());
}

TEST_F(GoogleOAuthTest, ChoosesTheClient) {
  Settings settings;
  // Expects an empty client, so this holds only while no bundled client is set when the test
  // starts.
  EXPECT_EQ(GoogleOAuth::client(settings), (GoogleOAuth::Client{"", ""}));
  GoogleOAuth::setBundled({"built-in", "built-in secret"});
  EXPECT_EQ(GoogleOAuth::client(settings), (GoogleOAuth::Client{"built-in", "built-in secret"}));

  // An ID in the settings replaces the bundled client as a pair, so the bundled secret is not
  // mixed with the user's own ID.
  settings.googleClientId = "own";
  settings.googleClientSecret = "from settings";
  EXPECT_EQ(GoogleOAuth::client(settings), (GoogleOAuth::Client{"own", "from settings"}));
  // An entry without a "secret" key does not count, so the secret from the settings still applies.
  // Once the key exists, it takes precedence over the settings.
  Keychain::set("google.client", {{"other", "x"}});
  EXPECT_EQ(GoogleOAuth::client(settings), (GoogleOAuth::Client{"own", "from settings"}));
  Keychain::set("google.client", {{"secret", "from keyring"}});
  EXPECT_EQ(GoogleOAuth::client(settings), (GoogleOAuth::Client{"own", "from keyring"}));
}

// Adds stored secrets, a fixed time and a record of saves to the sign-in fixture, whose fake
// provider now answers renewals.
class AccessTokenTest : public GoogleOAuthTest {
 protected:
  // Decides whether a stored token has run out. The expiry of a renewed token comes from the real
  // clock instead, which is why tests bracket it with clockNow.
  static constexpr double kNow = 1'700'000'000;

  FetchContext context(StringMap secrets) {
    FetchContext ctx;
    ctx.secrets = std::move(secrets);
    ctx.now = kNow;
    // Records each save in order, so an empty saved_ means that nothing was written back. The
    // callback refers to the fixture, so a context must not outlive its test.
    ctx.saveSecrets = [this](const StringMap& renewed) { saved_.push_back(renewed); };
    return ctx;
  }
  // Holds one key that renewal has no use for, "extra", to show that a save carries the whole map
  // over and not just the token fields.
  static StringMap stored(std::string expiry) {
    return {{"access_token", "old"}, {"expiry", std::move(expiry)}, {"refresh_token", "1//r"},
            {"client_id", "cid"},    {"client_secret", "shh"},      {"scopes", "openid email"},
            {"extra", "kept"}};
  }

  std::vector<StringMap> saved_;
};

TEST_F(AccessTokenTest, ValidTokenIsUsedAsStored) {
  // Half a second past kNow is still valid: fractions count, and no further margin is taken, as
  // the minute was already removed when the expiry was stored.
  EXPECT_EQ(GoogleOAuth::accessToken(context(stored("1700000000.5"))), "old");
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_TRUE(saved_.empty());
}

TEST_F(AccessTokenTest, RunOutOrUnreadableExpiryRenews) {
  // An expiry equal to now has run out. The last four texts are ones std::stod would accept in
  // whole or in part, with a leading space, a trailing letter, in hexadecimal or as infinity, yet
  // each has to count as unreadable and lead to a renewal.
  for (const std::string expiry :
       {"1700000000", "1699999999", "", " 1800000000", "1800000000s", "0x7fffffff", "inf"}) {
    SCOPED_TRACE(expiry);
    fake().reset();
    saved_.clear();
    // The lifetime arrives as text here and still counts: 1200 - 60 = 1140. The refresh token in
    // the reply is not taken over, so the stored one stays in the saved map.
    fake().reply(
        "POST", kTokenHost, "/token",
        FakeReply::json({{"access_token", "fresh"}, {"expires_in", "1200"}, {"refresh_token", "ignored"}}));
    const FetchContext ctx = context(stored(expiry));
    const double before = clockNow();
    EXPECT_EQ(GoogleOAuth::accessToken(ctx), "fresh");
    const double after = clockNow();

    const auto requests = fake().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(browser::items(requests[0].body), (Items{{"client_id", "cid"},
                                                       {"refresh_token", "1//r"},
                                                       {"grant_type", "refresh_token"},
                                                       {"client_secret", "shh"}}));
    ASSERT_EQ(saved_.size(), 1u);
    // Just the token and its expiry may differ from what was stored. The expiry is copied from the
    // result here and checked by range below.
    StringMap expected = stored(expiry);
    expected["access_token"] = "fresh";
    expected["expiry"] = saved_[0]["expiry"];
    EXPECT_EQ(saved_[0], expected);
    const double newExpiry = std::stod(saved_[0]["expiry"]);
    EXPECT_GE(newExpiry, before + 1140);
    EXPECT_LE(newExpiry, after + 1140);
    // The renewed secrets go out through saveSecrets alone. The context keeps the old ones, so
    // whoever reads it later still sees the old token.
    EXPECT_EQ(ctx.secrets, stored(expiry));
  }
}

TEST_F(AccessTokenTest, ALifetimeIsTakenAtMostADay) {
  struct Case {
    Json expiresIn;
    double lifetime;
  };
  // A lifetime is limited to 86400 seconds, whether it comes as a number or as text. A negative
  // one becomes 0, which puts the expiry 60 seconds in the past, so that token has already run out
  // when it is saved.
  for (const Case& c : std::vector<Case>{{3599, 3599}, {"1e308", 86400}, {1e308, 86400}, {-5000, 0}}) {
    SCOPED_TRACE(c.expiresIn.dump());
    fake().reset();
    saved_.clear();
    // Google's renewal reply (https://developers.google.com/identity/protocols/oauth2/native-app#offline)
    // with its lifetime replaced.
    fake().reply("POST", kTokenHost, "/token",
                 FakeReply::json({{"access_token", "1/fYVNSYXge2YPu53LfcE4Sz"},
                                  {"expires_in", c.expiresIn},
                                  {"scope", "https://www.googleapis.com/auth/drive.metadata.readonly"},
                                  {"token_type", "Bearer"}}));
    const double before = clockNow();
    // An expiry of 1 lies far before kNow, which forces the renewal.
    GoogleOAuth::accessToken(context(stored("1")));
    const double after = clockNow();
    ASSERT_EQ(saved_.size(), 1u);
    const double expiry = std::stod(saved_[0].at("expiry"));
    EXPECT_GE(expiry, before + c.lifetime - 60);
    EXPECT_LE(expiry, after + c.lifetime - 60);
  }
}

TEST_F(AccessTokenTest, RenewingIgnoresTheStoredExpiry) {
  fake().reply("POST", kTokenHost, "/token",
               FakeReply::json({{"access_token", "fresh"}, {"expires_in", 3599}}));
  // The exponent form is readable and lies far in the future, so storedToken returns the token as
  // valid while renewedToken replaces it all the same.
  const FetchContext ctx = context(stored("1e+308"));
  EXPECT_EQ(GoogleOAuth::storedToken(ctx), "old");
  EXPECT_EQ(GoogleOAuth::renewedToken(ctx), "fresh");
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0].at("access_token"), "fresh");
  // An expiry equal to now gives no token, by the same rule that makes accessToken renew.
  EXPECT_EQ(GoogleOAuth::storedToken(context(stored("1700000000"))), std::nullopt);
}

TEST_F(AccessTokenTest, EmptySecretIsNotSent) {
  fake().reply("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "fresh"}}));
  // Neither a token nor an expiry is stored, and that too leads to a renewal. The form below is
  // the usual one without its last item.
  StringMap secrets{{"refresh_token", "1//r"}, {"client_id", "cid"}, {"client_secret", ""}};
  EXPECT_EQ(GoogleOAuth::accessToken(context(secrets)), "fresh");
  const auto requests = fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(browser::items(requests[0].body),
            (Items{{"client_id", "cid"}, {"refresh_token", "1//r"}, {"grant_type", "refresh_token"}}));
}

TEST_F(AccessTokenTest, NothingToRenewWith) {
  // The second map lacks the refresh token and the third the client ID. Renewal needs both, so
  // each case fails before a request is made.
  for (const StringMap& secrets :
       {StringMap{}, StringMap{{"access_token", "old"}, {"expiry", "1"}, {"client_id", "cid"}},
        StringMap{{"refresh_token", "1//r"}}}) {
    const MorviError error = test::thrownError([&] { GoogleOAuth::accessToken(context(secrets)); });
    EXPECT_EQ(error.kind(), MorviError::Kind::auth);
    EXPECT_EQ(error.message(), "Google needs you to sign in again.");
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(AccessTokenTest, RenewalFailures) {
  const std::string revoked = "Google access was revoked or has expired. Sign in again.";
  const std::string silent = "Google's sign-in service did not answer.";
  struct Case {
    const char* name;
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
  };
  // Only 400 and 401 count as a refusal by Google. Any other outcome listed, even a 201 with a
  // token or a 200 with an unusable body, is a network error and leaves the stored secrets
  // unmarked.
  const std::vector<Case> cases{
      // Google's answer to a revoked refresh token, as quoted in
      // https://workos.com/blog/invalid-grant-oauth-errors-by-provider
      {"400", FakeReply::json({{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}}, 400),
       MorviError::Kind::auth, revoked},
      {"401", FakeReply::json({{"error", "invalid_client"}}, 401), MorviError::Kind::auth, revoked},
      {"403", FakeReply::json({{"error", "quota"}}, 403), MorviError::Kind::network, silent},
      {"201", FakeReply::json({{"access_token", "fresh"}}, 201), MorviError::Kind::network, silent},
      {"not JSON", FakeReply::text("<html>"), MorviError::Kind::network, silent},
      {"not an object", FakeReply::json(Json::array({"fresh"})), MorviError::Kind::network, silent},
      {"token not text", FakeReply::json({{"access_token", 12}}), MorviError::Kind::network, silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    saved_.clear();
    fake().reply("POST", kTokenHost, "/token", c.reply);
    const MorviError error = test::thrownError([&] { GoogleOAuth::accessToken(context(stored("1"))); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    // A refusal is kept with the tokens, so connecting the account again signs in afresh.
    if (c.message == revoked) {
      // The refusal adds one key and leaves the tokens as they were. Comparing the whole list also
      // requires exactly one save.
      StringMap marked = stored("1");
      marked["refused"] = "1";
      EXPECT_EQ(saved_, std::vector<StringMap>{marked});
      EXPECT_TRUE(GoogleOAuth::refused(saved_.front()));
    } else {
      EXPECT_TRUE(saved_.empty());
    }
  }
  // Secrets without the mark do not count as refused, even when their expiry has long passed.
  EXPECT_FALSE(GoogleOAuth::refused(stored("1")));
}

TEST_F(AccessTokenTest, HasScope) {
  // A scope can be asked for by the end of its address, with upper and lower case told apart. A
  // context without stored scopes has none.
  const FetchContext ctx = context({{"scopes", "openid https://www.googleapis.com/auth/adwords"}});
  EXPECT_TRUE(GoogleOAuth::hasScope(ctx, "/auth/adwords"));
  EXPECT_TRUE(GoogleOAuth::hasScope(ctx, "openid"));
  EXPECT_FALSE(GoogleOAuth::hasScope(ctx, "/auth/AdWords"));
  EXPECT_FALSE(GoogleOAuth::hasScope(context({}), "openid"));
}

TEST(GoogleOAuthCodesTest, RandomTextAndChallenge) {
  EXPECT_EQ(GoogleOAuth::randomString(0), "");
  const std::string text = GoogleOAuth::randomString(64);
  EXPECT_EQ(text.size(), 64u);
  // These are the characters a PKCE verifier may contain, and its length of 64 lies within the 43
  // to 128 allowed.
  EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~"),
            std::string::npos);
  // Two random texts of this length coincide with a chance too small to matter, so equal ones mean
  // that the source repeats itself.
  EXPECT_NE(GoogleOAuth::randomString(64), text);
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(GoogleOAuth::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(GoogleOAuthCodesTest, EmailFromIdToken) {
  struct Case {
    std::string token;
    std::optional<std::string> email;
  };
  // The payload is the second part that is not empty, so an empty part between dots is passed over
  // and a signature is not required. A lone part, broken base64, text that is not JSON, an address
  // that is not text and claims that are no object each give nothing instead of throwing.
  const std::vector<Case> cases{
      {idToken({{"email", "ann@example.com"}}), "ann@example.com"},
      // Payloads that need one and two "=" appended.
      {idToken({{"email", "bob@x.io"}}), "bob@x.io"},
      {idToken({{"email", "bo@x.io"}}), "bo@x.io"},
      {"h.." + base64url(R"({"email":"c@example.com"})"), "c@example.com"},
      {base64url(R"({"email":"d@example.com"})"), std::nullopt},
      {"h.!!!!.s", std::nullopt},
      {"h." + base64url("not json") + ".s", std::nullopt},
      {idToken({{"email", 42}}), std::nullopt},
      {idToken(Json::array({"email"})), std::nullopt},
  };
  // Confirms what the table relies on. The first payload has 20 bytes and so 27 characters, 3
  // beyond a multiple of four, which needs one "="; the second has 19 bytes and 26 characters,
  // which needs two.
  ASSERT_EQ(base64url(Json{{"email", "bob@x.io"}}.dump()).size() % 4, 3u);
  ASSERT_EQ(base64url(Json{{"email", "bo@x.io"}}.dump()).size() % 4, 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(GoogleOAuth::emailFromIdToken(c.token), c.email);
  }
}

}  // namespace
}  // namespace morvi
