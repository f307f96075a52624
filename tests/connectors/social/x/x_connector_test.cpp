#include "connectors/social/x/x_connector.h"

#include <gtest/gtest.h>

#include "connectors/shared/decimal_text.h"
#include "connectors/social/x/x_api.h"
#include "core/model/secret_redaction.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::x_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.x.com";

Json user(const std::string& id, const std::string& username, Json extra = Json::object()) {
  Json object{{"id", id}, {"username", username}};
  object.update(extra);
  return object;
}

class XTest : public AnalyticsConnectorTest {
 protected:
  XTest() : AnalyticsConnectorTest("src-x", Provider::x, {{"token", "bearer-1"}}, "p-x") {}

  XConnector connector;
};

TEST_F(XTest, HandlesLoseLinksAndRepeats) {
  EXPECT_EQ(x::handles("https://x.com/Alpha, @beta\talpha"), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(x::handles("HTTPS://TWITTER.COM/@gamma x.com/delta"),
            (std::vector<std::string>{"gamma", "delta"}));
  EXPECT_TRUE(x::handles(std::nullopt).empty());
  for (const std::string word : {"sixteen_letters_", "a-b", "a.b", "@"}) {
    EXPECT_EQ(thrownError([&] { x::handles(word); }).message(), word + " is not an X handle.");
  }
  std::string many;
  for (int i = 0; i < 25; ++i) many += "h" + std::to_string(i) + " ";
  EXPECT_EQ(x::handles(many + "H0").size(), 25u);
  EXPECT_EQ(thrownError([&] { x::handles(many + "extra"); }).message(),
            "Track at most 25 handles in one source.");
}

TEST_F(XTest, ConnectChecksTheFormBeforeAnyRequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{{"token", "  "}}, "Paste an X bearer token or user token."},
           {{{"token", "key secret"}},
            "That does not look like one token. Paste the bearer token only, not the API key and secret."},
           {{{"token", "t"}, {"refresh_token", "r"}},
            "Add the OAuth 2 client ID that goes with the refresh token."},
       }) {
    EXPECT_EQ(thrownError([&] { connector.connect(c.fields); }).message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(XTest, ConnectWithHandlesLooksThemUpOnce) {
  fake().reply("GET", kHost, "/2/users/by",
               FakeReply::json({{"data", {user("1", "alpha"), user("2", "Beta")}}}));
  const Connected two =
      connector.connect({{"token", " t1 "}, {"handles", "alpha, beta"}, {"client_id", "ignored"}});
  EXPECT_EQ(two.account, "X (2 accounts)");
  EXPECT_EQ(two.note, "Reading 2 accounts. X bills each read from your credits.");
  EXPECT_EQ(two.secrets, (StringMap{{"token", "t1"}}));
  EXPECT_EQ(two.meta, (StringMap{{"handles", "alpha,beta"}}));
  EXPECT_EQ(fake().requests()[0].query,
            "usernames=alpha%2Cbeta&user.fields=public_metrics%2Cprofile_image_url");
  EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer t1");

  fake().reply("GET", kHost, "/2/users/by", FakeReply::json({{"data", {user("1", "alpha")}}}));
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", "t1"}, {"handles", "alpha beta gamma"}});
            }).message(),
            "X does not know @beta, @gamma.");
}

TEST_F(XTest, ConnectWithoutHandlesReadsTheOwnAccount) {
  fake().reply("GET", kHost, "/2/users/me", FakeReply::json({{"data", user("9", "me")}}));
  const Connected own = connector.connect({{"token", "user-token"}});
  EXPECT_EQ(own.account, "@me");
  EXPECT_EQ(own.note,
            "A user token stops working after about two hours. Add its refresh token and client ID to stay "
            "connected.");
  EXPECT_EQ(own.meta, (StringMap{{"handles", ""}}));

  fake().reply("GET", kHost, "/2/users/me", FakeReply::json({{"data", user("9", "me")}}));
  const Connected renewable =
      connector.connect({{"token", "user-token"}, {"refresh_token", " r1 "}, {"client_id", "c1"}});
  EXPECT_EQ(
      renewable.secrets,
      (StringMap{
          {"token", "user-token"}, {"refresh_token", "r1"}, {"client_id", "c1"}, {"client_secret", ""}}));
  EXPECT_EQ(renewable.note, "Reading 1 account. X bills each read from your credits.");

  fake().reply("GET", kHost, "/2/users/me", FakeReply::json({{"title", "Forbidden"}}, 403));
  EXPECT_TRUE(thrownError([&] {
                connector.connect({{"token", "bearer"}});
              })
                  .message()
                  .starts_with("X refused this token for its own account."));
  fake().reply("GET", kHost, "/2/users/me", FakeReply::rateLimited("15"));
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", "bearer"}});
            }).message(),
            "X is rate limiting requests.");
  fake().reply("GET", kHost, "/2/users/me", FakeReply::json({{"data", "nope"}}));
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", "bearer"}});
            }).message(),
            "X sent an unexpected reply.");
}

TEST_F(XTest, RenewalSendsTheClientAsBasicAuthOrInTheForm) {
  fake().replyAlways("POST", kHost, "/2/oauth2/token",
                     FakeReply::json({{"access_token", "new"}, {"expires_in", 7200}}));
  const StringMap confidential{
      {"token", "old"}, {"refresh_token", "r1"}, {"client_id", "id"}, {"client_secret", "shh"}};
  EXPECT_EQ(x::renew(confidential, 1000).at("token"), "new");
  const StringMap open{{"token", "old"}, {"refresh_token", "r1"}, {"client_id", "id"}, {"client_secret", ""}};
  EXPECT_EQ(x::renew(open, 1000).at("client_secret"), "");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("authorization"), "Basic aWQ6c2ho");
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&refresh_token=r1");
  EXPECT_EQ(sent[1].header("authorization"), std::nullopt);
  EXPECT_EQ(sent[1].body, "grant_type=refresh_token&refresh_token=r1&client_id=id");

  EXPECT_EQ(thrownError([] {
              x::renew({{"token", "t"}}, 0);
            }).message(),
            "X needs a new token. Connect this source again.");
  FetchContext bearer = context();
  EXPECT_FALSE(x::refresher(bearer));
  bearer.secrets = open;
  EXPECT_TRUE(x::refresher(bearer));
}

TEST_F(XTest, ListsTheTrackedAccountsFromACachedLookup) {
  fake().reply("GET", kHost, "/2/users/by",
               FakeReply::json({{"data",
                                 {user("1", "alpha",
                                       {{"name", "Alpha Inc"},
                                        {"public_metrics", {{"followers_count", 1500}}},
                                        {"profile_image_url", "https://pbs.example.com/a.jpg"}}),
                                  user("2", "beta", {{"profile_image_url", "http://pbs.example.com/b.jpg"}}),
                                  Json{{"username", "noid"}}}}}));
  FetchContext ctx = at({{"handles", "alpha,beta,noid"}});
  const std::vector<RemoteProject> expected{
      {.externalId = "1",
       .name = "Alpha Inc",
       .detail = "@alpha, 1500 followers",
       .meta = {{"username", "alpha"}, {"iconUrl", "https://pbs.example.com/a.jpg"}}},
      {.externalId = "2", .name = "@beta", .detail = "@beta", .meta = {{"username", "beta"}}}};
  EXPECT_EQ(connector.listProjects(ctx), expected);
  ctx.now += 599;
  EXPECT_EQ(connector.listProjects(ctx), expected);
  EXPECT_EQ(fake().requests().size(), 1u);
  ctx.now += 1;
  fake().reply("GET", kHost, "/2/users/by", FakeReply::json({{"data", Json::array()}}));
  EXPECT_TRUE(connector.listProjects(ctx).empty());

  ProjectRecord account = project("1");
  EXPECT_EQ(connector.dashboardURL(account, {}), "https://x.com/i/user/1");
  account.meta = {{"username", "alpha"}};
  EXPECT_EQ(connector.dashboardURL(account, {}), "https://x.com/alpha");
}

// A renewed token that X quotes back in a failure is masked in the status.
TEST_F(XTest, ARenewedTokenEchoedByXIsMasked) {
  // Source: https://docs.x.com/resources/fundamentals/authentication/oauth-2-0/user-access-token
  // (the token reply).
  const std::string renewed = "VGNibzFWSWREZm01bjN1N3dicWlNUG1oa2xRRVNNdmVHelJGY2hPWGxNd2dxOjE2MjIx";
  fake().reply("POST", kHost, "/2/oauth2/token",
               FakeReply::json({{"token_type", "bearer"},
                                {"expires_in", 7200},
                                {"access_token", renewed},
                                {"scope", "tweet.read users.read offline.access"},
                                {"refresh_token", "bWRWa3gzdnk3WHRGU1o0bmRRcTJ5VUxWX1lZTDdJSUt"}}));
  fake().reply(
      "GET", kHost, "/2/users/by",
      FakeReply::json({{"title", "Internal Error"}, {"detail", "Bearer " + renewed + " failed"}}, 500));
  FetchContext ctx = at({{"handles", "alpha"}});
  ctx.source.id = "src-x-echo";
  ctx.secrets = {{"token", "old-token-0001"},
                 {"refresh_token", "r1"},
                 {"client_id", "id"},
                 {"expiry", *decimalText(afternoon() - 1)}};
  const MorviError error = thrownError([&] { connector.listProjects(ctx); });
  EXPECT_EQ(fake().requests()[1].header("authorization"), "Bearer " + renewed);
  EXPECT_EQ(SecretRedaction::redacted(error, ctx.secrets).message(),
            "X answered 500: " + std::string(SecretRedaction::kMask) + " failed");
}

}  // namespace morvi::x_test
