#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_fixture.h"

namespace morvi::googleplay_test {

class GoogleServiceTokensTest : public GooglePlayTest {
 protected:
  double now = 1'767'225'600;
  googleplay::GoogleServiceTokens tokens{[this] { return now; }};
};

TEST_F(GoogleServiceTokensTest, ExchangesASignedAssertionOnceAndReusesTheToken) {
  fake().reset();
  fake().reply("POST", kTokenHost, "/token",
               FakeReply::json({{"access_token", "ya29.one"}, {"expires_in", 3600}}));
  fake().reply("POST", kTokenHost, "/token",
               FakeReply::json({{"access_token", "ya29.two"}, {"expires_in", "3599"}}));
  fake().reply("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.three"}}));
  EXPECT_EQ(tokens.token(account()), "ya29.one");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(sent[0].header("authorization"));
  EXPECT_TRUE(sent[0].body.starts_with(
      "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=ey"));
  EXPECT_EQ(sent[0].query, "");

  now += 3600 - 121;
  EXPECT_EQ(tokens.token(account()), "ya29.one");
  now += 1;  // exactly 120 s left: exchanged afresh
  EXPECT_EQ(tokens.token(account()), "ya29.two");
  now += 3599 - 120;
  EXPECT_EQ(tokens.token(account()), "ya29.three");
  now += 3600 - 121;
  EXPECT_EQ(tokens.token(account()), "ya29.three");
  tokens.forget(account());
  EXPECT_THROW(tokens.token(account()), MorviError);  // nothing more scripted: 404
  EXPECT_EQ(fake().requests().size(), 4u);
}

TEST_F(GoogleServiceTokensTest, FailedExchangesSayGoogle) {
  const std::vector<ExpectedError> cases = {
      {FakeReply::json({{"access_token", ""}}), MorviError::Kind::auth,
       "Google did not issue an access token for this service account.", std::nullopt},
      {FakeReply::json({{"error", "invalid_grant"}, {"error_description", "Invalid JWT Signature."}}, 400),
       MorviError::Kind::provider, "Google answered 400: Invalid JWT Signature.", std::nullopt},
      {FakeReply::text("", 401), MorviError::Kind::auth, "Google refused the credentials.", std::nullopt},
      {FakeReply::rateLimited("5"), MorviError::Kind::rateLimited, "Google is rate limiting requests.", 5},
      {FakeReply::text("<html>"), MorviError::Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().reply("POST", kTokenHost, "/token", c.reply);
    expectError(thrownError([&] { tokens.token(account()); }), c);
  }
}

class GooglePlayCallTest : public GooglePlayTest {
 protected:
  static HTTPResponse search() {
    return googleplay::call(account(), "GET",
                            "https://playdeveloperreporting.googleapis.com/v1beta1/apps:search",
                            {{"pageSize", "1"}}, std::nullopt);
  }
  static size_t exchanges() { return sentTo(kTokenHost).size(); }
};

TEST_F(GooglePlayCallTest, ARefusalForgetsTheTokenOtherFailuresKeepIt) {
  struct Case {
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
    bool forgets;
  };
  const std::vector<Case> cases = {
      {FakeReply::json({{"error", {{"message", "Request had invalid authentication credentials."}}}}, 401),
       MorviError::Kind::auth,
       "Google Play refused the credentials: Request had invalid authentication credentials.", true},
      {FakeReply::json({{"error", {{"message", "The caller does not have permission"}}}}, 403),
       MorviError::Kind::auth, "Google Play refused the credentials: The caller does not have permission",
       true},
      {FakeReply::json({{"error", {{"message", "QUOTA exceeded"}}}}, 403), MorviError::Kind::rateLimited,
       "Google Play is rate limiting requests.", false},
      {FakeReply::rateLimited("7"), MorviError::Kind::rateLimited, "Google Play is rate limiting requests.",
       false},
      {FakeReply::text("", 500), MorviError::Kind::provider, "Google Play answered 500.", false},
      {FakeReply::connectionLost(), MorviError::Kind::network,
       "No connection to playdeveloperreporting.googleapis.com.", false},
  };
  for (const auto& c : cases) {
    googleplay::GoogleServiceTokens::shared().forget(account());
    fake().reset();
    fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
    fake().reply("GET", kReportingHost, kAppSearchPath, c.reply);
    fake().reply("GET", kReportingHost, kAppSearchPath, FakeReply::json(Json::object()));
    const MorviError error = thrownError([&] { search(); });
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
    search();
    EXPECT_EQ(exchanges(), c.forgets ? 2u : 1u) << c.message;
    EXPECT_EQ(sentTo(kReportingHost)[0].header("authorization"), "Bearer ya29.test");
  }
}

TEST_F(GooglePlayCallTest, ARefusedExchangeSaysGoogleNotGooglePlay) {
  fake().reset();
  fake().reply("POST", kTokenHost, "/token", FakeReply::text("", 401));
  EXPECT_EQ(thrownError([&] { search(); }).message(), "Google refused the credentials.");
  EXPECT_TRUE(sentTo(kReportingHost).empty());
}

TEST_F(GooglePlayCallTest, ListsAppsOverAtMostFivePages) {
  Json apps = Json::array();
  for (int i = 0; i < 3; ++i)
    apps.push_back({{"packageName", "com.a" + std::to_string(i)}, {"displayName", "A"}});
  apps.push_back({{"packageName", "com.nameless"}});
  apps.push_back({{"packageName", 5}, {"displayName", "Skipped"}});
  apps.push_back({{"displayName", "Skipped"}});
  apps.push_back({{"packageName", "com.empty"}, {"displayName", ""}});
  fake().replyEachPage("GET", kReportingHost, kAppSearchPath, [apps](int answered) {
    return FakeReply::json({{"apps", apps}, {"nextPageToken", "p" + std::to_string(answered + 2)}});
  });
  const googleplay::Apps capped = googleplay::apps(account());
  EXPECT_TRUE(capped.cut);
  const auto& listed = capped.named;
  EXPECT_EQ(listed.size(), 25u);
  EXPECT_EQ(listed[3], std::make_pair(std::string("com.nameless"), std::string("com.nameless")));
  EXPECT_EQ(listed[4], std::make_pair(std::string("com.empty"), std::string("")));
  const auto sent = sentTo(kReportingHost);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].query, "pageSize=1000");
  EXPECT_EQ(sent[1].query, "pageSize=1000&pageToken=p2");

  fake().reset();
  fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
  fake().reply("GET", kReportingHost, kAppSearchPath,
               FakeReply::json({{"apps", apps}, {"nextPageToken", ""}}));
  const googleplay::Apps whole = googleplay::apps(account());
  EXPECT_EQ(whole.named.size(), 5u);
  EXPECT_FALSE(whole.cut);
  fake().reply("GET", kReportingHost, kAppSearchPath, FakeReply::json(Json::object()));
  EXPECT_TRUE(googleplay::apps(account()).named.empty());
}

TEST(GooglePlayPackagesTest, SplitsAtSeparatorsAndTrimsBlanks) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(googleplay::packages("com.a.b, com.c.d;com.e.f\ncom.g.h"),
            (Names{"com.a.b", "com.c.d", "com.e.f", "com.g.h"}));
  EXPECT_EQ(googleplay::packages(" ,;\n, "), Names{});
  EXPECT_EQ(googleplay::packages("com.a.b,com.a.b"), (Names{"com.a.b", "com.a.b"}));
  EXPECT_EQ(googleplay::packages("\tcom.a.b\t"), (Names{"com.a.b"}));
  EXPECT_EQ(googleplay::packages(""), Names{});
}

}  // namespace morvi::googleplay_test
