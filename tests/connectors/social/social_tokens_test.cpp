#include "connectors/social/social_tokens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "connectors/social/token_box.h"
#include "core/support/http.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi::social_tokens_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr double kNow = 1'780'000'000;

// A source context whose saved secrets are collected.
struct Source {
  explicit Source(std::string id, StringMap secrets) {
    ctx.source.id = std::move(id);
    ctx.secrets = std::move(secrets);
    ctx.now = kNow;
    ctx.saveSecrets = [this](const StringMap& saved) { this->saved.push_back(saved); };
  }
  FetchContext ctx;
  std::vector<StringMap> saved;
};

// A renewal that hands out "new-<n>" tokens and counts its calls.
struct CountingRefresh {
  std::atomic<int> calls = 0;
  Social::Refresh refresh() {
    return [this](const StringMap& secrets, double now) {
      StringMap renewed = secrets;
      renewed["token"] = "new-" + std::to_string(++calls);
      renewed["expiry"] = std::to_string(now + 3000);
      return renewed;
    };
  }
};

MorviError refused() {
  return MorviError(Kind::auth, "X refused the credentials.");
}

TEST(SocialTokensTest, ATokenWithoutExpiryIsRenewedOnceAfterARefusal) {
  Source source("s-refused", {{"token", "old"}, {"refresh_token", "r"}});
  CountingRefresh counter;
  std::vector<std::string> sent;
  const std::string result =
      Social::withToken<std::string>(source.ctx, "X", counter.refresh(), [&](const std::string& token) {
        sent.push_back(token);
        if (token == "old") throw refused();
        return "ok with " + token;
      });
  EXPECT_EQ(result, "ok with new-1");
  EXPECT_EQ(sent, (std::vector<std::string>{"old", "new-1"}));
  ASSERT_EQ(source.saved.size(), 1u);
  EXPECT_EQ(source.saved[0].at("refresh_token"), "r");
  EXPECT_EQ(TokenBox::shared().live(source.ctx).at("token"), "new-1");

  Source again("s-refused-twice", {{"token", "old"}});
  const MorviError error = thrownError([&] {
    Social::runWithToken(again.ctx, "X", counter.refresh(), [](const std::string&) { throw refused(); });
  });
  EXPECT_EQ(error.message(), "X refused the credentials.");
  EXPECT_EQ(counter.calls, 2);
}

// A passed expiry renews before the first request; a refused token renews once, whatever its
// stored expiry says, and a second refusal stands.
TEST(SocialTokensTest, ATokenRenewsOnTimeOrOnceAfterARefusal) {
  struct Case {
    std::string name;
    std::string expiry;
    std::vector<std::string> sent;
  };
  for (const Case& c : std::vector<Case>{{"expiry equal to now", "1780000000.0", {"new-1"}},
                                         {"expiry passed", "1779990000.0", {"new-1"}},
                                         {"expiry ahead", "1780000100.0", {"old", "new-1"}},
                                         {"expiry far ahead", "9999999999.0", {"old", "new-1"}},
                                         {"expiry unreadable", "soon", {"old", "new-1"}}}) {
    SCOPED_TRACE(c.name);
    Source source("s-expiry-" + c.name, {{"token", "old"}, {"expiry", c.expiry}});
    CountingRefresh counter;
    std::vector<std::string> sent;
    const MorviError error = thrownError([&] {
      Social::runWithToken(source.ctx, "X", counter.refresh(), [&](const std::string& token) {
        sent.push_back(token);
        throw refused();
      });
    });
    EXPECT_EQ(error.kind(), Kind::auth);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(sent, c.sent);
  }

  Source ahead("s-expiry-mended", {{"token", "old"}, {"expiry", "9999999999.0"}});
  CountingRefresh counter;
  const std::string result =
      Social::withToken<std::string>(ahead.ctx, "X", counter.refresh(), [](const std::string& token) {
        if (token == "old") throw refused();
        return token;
      });
  EXPECT_EQ(result, "new-1");
  EXPECT_EQ(ahead.saved.size(), 1u);
}

TEST(SocialTokensTest, AMissingTokenIsAnAuthFailureWithoutRenewal) {
  Source source("s-missing", {{"token", ""}, {"expiry", "1.0"}});
  const MorviError error =
      thrownError([&] { Social::runWithToken(source.ctx, "LinkedIn", {}, [](const std::string&) {}); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The LinkedIn token is missing. Connect this source again.");
}

TEST(SocialTokensTest, TheBoxServesRenewedSecretsOnlyToContextsOfTheSpentToken) {
  Source first("s-box", {{"token", "old"}, {"expiry", "1.0"}});
  CountingRefresh counter;
  Social::runWithToken(first.ctx, "X", counter.refresh(), [](const std::string&) {});
  Source stale("s-box", {{"token", "old"}, {"expiry", "1.0"}});
  Social::runWithToken(stale.ctx, "X", counter.refresh(),
                       [](const std::string& token) { EXPECT_EQ(token, "new-1"); });
  Source reconnected("s-box", {{"token", "pasted"}});
  EXPECT_EQ(TokenBox::shared().live(reconnected.ctx).at("token"), "pasted");
  EXPECT_EQ(counter.calls, 1);
}

TEST(SocialTokensTest, CallsRacingToRenewOneSourceSpendItsRefreshTokenOnce) {
  constexpr int kCalls = 8;
  test::FakeProvider::shared().reset();
  test::FakeProvider::shared().replyAlways("POST", "api.x.com", "/2/oauth2/token", test::FakeReply::json({}));
  std::atomic<int> renewals = 0;
  const Social::Refresh refresh = [&](const StringMap& secrets, double now) {
    // A real round trip, so that unguarded calls would overlap here.
    HTTP::send({.method = "POST", .url = "https://api.x.com/2/oauth2/token"});
    StringMap renewed = secrets;
    renewed["token"] = "new-" + std::to_string(++renewals);
    renewed["expiry"] = std::to_string(now + 3000);
    return renewed;
  };
  std::vector<std::unique_ptr<Source>> sources;
  for (int i = 0; i < kCalls; ++i)
    sources.push_back(std::make_unique<Source>("s-race", StringMap{{"token", "old"}, {"expiry", "1.0"}}));
  std::barrier start(kCalls);
  std::vector<std::string> used(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      Social::runWithToken(sources[i]->ctx, "X", refresh, [&](const std::string& token) { used[i] = token; });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(renewals, 1);
  for (const std::string& token : used) EXPECT_EQ(token, "new-1");
}

TEST(SocialTokensTest, TokenRepliesBecomeSecretsOrFailures) {
  const StringMap secrets{{"token", "old"}, {"refresh_token", "r-old"}, {"client_id", "c"}};
  const auto reply = [](int status, std::string body) {
    return HTTPResponse{.status = status, .data = std::move(body)};
  };

  StringMap renewed =
      Social::renewed(secrets, reply(200, R"({"access_token":"a1","refresh_token":"r2","expires_in":7200})"),
                      "X", kNow, 7200);
  EXPECT_EQ(
      renewed,
      (StringMap{{"token", "a1"}, {"refresh_token", "r2"}, {"client_id", "c"}, {"expiry", "1780007140.0"}}));

  struct Lifetime {
    std::string body;
    std::string expiry;
  };
  for (const Lifetime& c : std::vector<Lifetime>{
           {R"({"access_token":"a1"})", "1780003540.0"},
           {R"({"access_token":"a1","expires_in":"7200"})", "1780007140.0"},
           {R"({"access_token":"a1","expires_in":0})", "1780003540.0"},
           {R"({"access_token":"a1","expires_in":-5})", "1780003540.0"},
           {R"({"access_token":"a1","expires_in":"nan"})", "1780003540.0"},
           {R"({"access_token":"a1","expires_in":"1e999"})", "1780003540.0"},
           // Believed up to a day past the 2 hours the service grants at most.
           {R"({"access_token":"a1","expires_in":93600})", "1780093540.0"},
           {R"({"access_token":"a1","expires_in":93601})", "1780093540.0"},
           {R"({"access_token":"a1","expires_in":1e308})", "1780093540.0"},
       }) {
    SCOPED_TRACE(c.body);
    renewed = Social::renewed(secrets, reply(200, c.body), "X", kNow, 7200);
    EXPECT_EQ(renewed.at("expiry"), c.expiry);
    EXPECT_EQ(renewed.at("refresh_token"), "r-old");
  }

  struct Failure {
    int status;
    std::string body;
    Kind kind;
    std::string message;
  };
  const std::string refusedRenewal =
      "TikTok would not renew the access token. Connect this source again with new credentials.";
  for (const Failure& c : std::vector<Failure>{
           {429, "{}", Kind::rateLimited, "TikTok is rate limiting requests."},
           {503, "", Kind::network, "TikTok's sign-in service did not answer."},
           {400, R"({"access_token":"a1"})", Kind::auth, refusedRenewal},
           {401, "", Kind::auth, refusedRenewal},
           {201, R"({"access_token":"a1"})", Kind::auth, refusedRenewal},
           {200, R"({"access_token":""})", Kind::auth, refusedRenewal},
           {200, "not json", Kind::auth, refusedRenewal},
       }) {
    SCOPED_TRACE(c.status);
    const MorviError error =
        thrownError([&] { Social::renewed(secrets, reply(c.status, c.body), "TikTok", kNow, 86400); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.retryAfter(), std::nullopt);
  }
  HTTPResponse busy = reply(429, "{}");
  busy.headers = {{"retry-after", "30"}};
  EXPECT_EQ(thrownError([&] { Social::renewed(secrets, busy, "X", kNow, 7200); }).retryAfter(), 30);
}

}  // namespace morvi::social_tokens_test
