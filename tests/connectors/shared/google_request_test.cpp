#include "connectors/shared/google_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/model/secret_redaction.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using test::FakeReply;
using test::thrownError;
using Kind = MorviError::Kind;

constexpr double kNow = 1'800'000'000;

class GoogleRequesterTest : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }

  // A signed-in account whose stored token is still good at kNow.
  FetchContext signedIn() {
    FetchContext ctx;
    ctx.source.id = "src_google";
    ctx.secrets = {{"access_token", "ya29.stored"}, {"expiry", "1800000600"}};
    ctx.now = kNow;
    ctx.saveSecrets = [this](const StringMap& secrets) { saved.push_back(secrets); };
    return ctx;
  }

  std::vector<StringMap> saved;
};

TEST_F(GoogleRequesterTest, SendsTheRequestWithTheBearerAndReadsAnObject) {
  fake().reply("POST", "googleads.googleapis.com", "/v1/customers/1:search",
               FakeReply::json({{"results", Json::array()}}));
  const GoogleRequester google(signedIn(), "Google Ads");
  const Json reply = google.object({.method = "POST",
                                    .url = "https://googleads.googleapis.com/v1/customers/1:search",
                                    .headers = {{"login-customer-id", "42"}},
                                    .query = {{"a", "b c"}},
                                    .json = Json{{"query", "SELECT x"}}});
  EXPECT_EQ(reply, (Json{{"results", Json::array()}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "a=b%20c");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.stored");
  EXPECT_EQ(sent[0].header("login-customer-id"), "42");
  EXPECT_EQ(sent[0].json(), (Json{{"query", "SELECT x"}}));
  EXPECT_TRUE(saved.empty());
}

TEST_F(GoogleRequesterTest, RenewsAnExpiredTokenOnceForTheWholeOperation) {
  fake().reply("POST", "oauth2.googleapis.com", "/token",
               FakeReply::json({{"access_token", "ya29.fresh"}, {"expires_in", 3600}}));
  fake().replyAlways("GET", "www.googleapis.com", "/x", FakeReply::json(Json::object()));
  FetchContext ctx = signedIn();
  ctx.secrets = {{"access_token", "ya29.old"},
                 {"expiry", "1799999000"},
                 {"refresh_token", "1//r"},
                 {"client_id", "cid"}};
  const GoogleRequester google(ctx, "Search Console");
  google.object({.url = "https://www.googleapis.com/x"});
  google.object({.url = "https://www.googleapis.com/x"});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, "/token");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer ya29.fresh");
  EXPECT_EQ(sent[2].header("authorization"), "Bearer ya29.fresh");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("access_token"), "ya29.fresh");
}

// Google's answer to a token it no longer takes, from the error model of its REST APIs
// (https://cloud.google.com/apis/design/errors, "UNAUTHENTICATED"), as the Analytics, YouTube and
// Ads APIs send it.
FakeReply unauthenticated(const std::string& echoed = "") {
  std::string message =
      "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or "
      "other valid authentication credential.";
  if (!echoed.empty()) message += " Authorization: Bearer " + echoed;
  return FakeReply::json({{"error", {{"code", 401}, {"message", message}, {"status", "UNAUTHENTICATED"}}}},
                         401);
}

// A renewal as Google's OAuth guide shows it
// (https://developers.google.com/identity/protocols/oauth2/native-app#offline).
FakeReply renewal(const std::string& token) {
  return FakeReply::json({{"access_token", token},
                          {"expires_in", 3920},
                          {"scope", "https://www.googleapis.com/auth/analytics.readonly"},
                          {"token_type", "Bearer"}});
}

TEST_F(GoogleRequesterTest, AStoredTokenRefusedBeforeItsTimeIsRenewedOnceAndTheRequestSentOnceMore) {
  struct Case {
    const char* name;
    std::string expiry;                // the stored token's
    std::vector<FakeReply> service;    // the replies to the operation's requests, in order
    std::optional<FakeReply> token;    // the renewal's reply, when one is asked for
    std::vector<std::string> bearers;  // the tokens the operation's requests carried, in order
    std::optional<std::string> failure;
    size_t saves;  // a renewal saves the new token; a refused one marks the account refused
  };
  const std::string refused =
      "YouTube refused the credentials: Request had invalid authentication credentials. Expected OAuth 2 "
      "access token, login cookie or other valid authentication credential.";
  const std::vector<Case> cases{
      {"renewed and answered",
       "1800000600",
       {unauthenticated(), FakeReply::json(Json::object()), FakeReply::json(Json::object())},
       renewal("ya29.fresh"),
       {"ya29.stored", "ya29.fresh", "ya29.fresh"},
       std::nullopt,
       1},
      {"an expiry that never comes",
       "1e+308",
       {unauthenticated(), FakeReply::json(Json::object()), FakeReply::json(Json::object())},
       renewal("ya29.fresh"),
       {"ya29.stored", "ya29.fresh", "ya29.fresh"},
       std::nullopt,
       1},
      {"the renewed token refused too",
       "1800000600",
       {unauthenticated(), unauthenticated("ya29.fresh")},
       renewal("ya29.fresh"),
       {"ya29.stored", "ya29.fresh"},
       refused + " Authorization: ••••••••",
       1},
      {"renewal refused",
       "1800000600",
       {unauthenticated()},
       FakeReply::json(
           {{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}}, 400),
       {"ya29.stored"},
       "Google access was revoked or has expired. Sign in again.",
       1},
      {"a token renewed as the operation began",
       "1",
       {unauthenticated()},
       renewal("ya29.fresh"),
       {"ya29.fresh"},
       refused,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    saved.clear();
    for (const FakeReply& reply : c.service) fake().reply("GET", "www.googleapis.com", "/x", reply);
    if (c.token) fake().reply("POST", "oauth2.googleapis.com", "/token", *c.token);
    FetchContext ctx = signedIn();
    ctx.secrets.insert({{"refresh_token", "1//r"}, {"client_id", "cid"}});
    ctx.secrets["expiry"] = c.expiry;
    const GoogleRequester google(ctx, "YouTube");
    std::optional<std::string> failure;
    try {
      google.object({.url = "https://www.googleapis.com/x"});
      // The renewed token serves the rest of the operation.
      google.object({.url = "https://www.googleapis.com/x"});
    } catch (const MorviError& error) {
      failure = SecretRedaction::redacted(error, ctx.secrets).message();
    }
    EXPECT_EQ(failure, c.failure);
    std::vector<std::string> bearers;
    for (const auto& request : fake().requests()) {
      if (request.path == "/x") bearers.push_back(request.header("authorization").value_or("").substr(7));
    }
    EXPECT_EQ(bearers, c.bearers);
    EXPECT_EQ(fake().requests().size(), c.bearers.size() + 1);
    EXPECT_EQ(saved.size(), c.saves);
  }
}

TEST_F(GoogleRequesterTest, ATokenFailureSendsNothing) {
  FetchContext ctx = signedIn();
  ctx.secrets = {};
  const MorviError error = thrownError([&] { GoogleRequester(ctx, "YouTube"); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "Google needs you to sign in again.");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(GoogleRequesterTest, TheBearerStaysBehindOnARedirectToAnotherHost) {
  fake().reply("GET", "www.googleapis.com", "/x", FakeReply::redirect("https://elsewhere.test/y"));
  fake().reply("GET", "elsewhere.test", "/y", FakeReply::json(Json::object()));
  GoogleRequester(signedIn(), "YouTube").object({.url = "https://www.googleapis.com/x"});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("authorization"), std::nullopt);
}

TEST_F(GoogleRequesterTest, MapsFailuresUnderTheServiceName) {
  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
    std::optional<double> retryAfter;
  };
  const Json quota{{"error", {{"message", "Daily QUOTA exceeded"}}}};
  const Json denied{{"error", {{"message", "The caller does not have permission"}}}};
  for (const Case& c : std::vector<Case>{
           {FakeReply::rateLimited("30"), Kind::rateLimited, "YouTube is rate limiting requests.", 30},
           {FakeReply::json(quota, 403), Kind::rateLimited, "YouTube is rate limiting requests.",
            std::nullopt},
           {FakeReply::json(denied, 403), Kind::auth,
            "YouTube refused the credentials: The caller does not have permission", std::nullopt},
           {FakeReply::text("", 401), Kind::auth, "YouTube refused the credentials.", std::nullopt},
           {FakeReply::text("", 500), Kind::provider, "YouTube answered 500.", std::nullopt},
           {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
            std::nullopt},
           {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
            std::nullopt},
           {FakeReply::connectionLost(), Kind::network, "No connection to www.googleapis.com.", std::nullopt},
       }) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", "www.googleapis.com", "/x", c.reply);
    const GoogleRequester google(signedIn(), "YouTube");
    const MorviError error = thrownError([&] { google.object({.url = "https://www.googleapis.com/x"}); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.retryAfter(), c.retryAfter);
  }
}

}  // namespace
}  // namespace morvi
