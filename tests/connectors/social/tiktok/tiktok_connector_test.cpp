#include "connectors/social/tiktok/tiktok_connector.h"

#include <gtest/gtest.h>

#include "connectors/shared/decimal_text.h"
#include "connectors/social/tiktok/tiktok_api.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::tiktok_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "open.tiktokapis.com";
constexpr const char* kToken = "/v2/oauth/token/";
constexpr const char* kUser = "/v2/user/info/";
constexpr const char* kAllScopes = "user.info.basic,user.info.stats,video.list";
constexpr const char* kBasicFields = "fields=open_id,avatar_url,display_name";
constexpr const char* kStatsFields =
    "fields=open_id,avatar_url,display_name,follower_count,following_count,likes_count,video_count";

Json tokenReply(const std::optional<std::string>& scope) {
  Json reply{{"access_token", "act.new"}, {"refresh_token", "rft.new"}, {"expires_in", 86400}};
  if (scope) reply["scope"] = *scope;
  return reply;
}

FakeReply userReply(Json user) {
  return FakeReply::json(
      {{"data", {{"user", std::move(user)}}}, {"error", {{"code", "ok"}, {"message", ""}}}});
}

class TikTokTest : public AnalyticsConnectorTest {
 protected:
  TikTokTest() : AnalyticsConnectorTest("src-tt", Provider::tiktok, {}, "p-tt") {}

  const StringMap form{{"client_key", " ck "}, {"client_secret", "cs\n"}, {"refresh_token", " rft.old"}};
  TikTokConnector connector;
};

TEST_F(TikTokTest, ConnectChecksTheFormBeforeAnyRequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  const std::string keyAndSecret = "Add the client key and client secret of your TikTok app.";
  for (const Case& c : std::vector<Case>{
           {{{"client_key", "  "}, {"client_secret", "cs"}, {"refresh_token", "rft.x"}}, keyAndSecret},
           {{{"client_key", "ck"}, {"refresh_token", "rft.x"}}, keyAndSecret},
           {{{"client_key", "ck"}, {"client_secret", "cs"}, {"refresh_token", " \n"}},
            "Paste the refresh token from your TikTok sign-in."},
           {{{"client_key", "ck"}, {"client_secret", "cs"}, {"refresh_token", "act.abc"}},
            "That is an access token, which lasts a day. Paste the refresh token (it starts with rft.)."}}) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.retryAfter(), std::nullopt);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(TikTokTest, ConnectSpendsTheRefreshTokenAndReadsTheUser) {
  fake().reply("POST", kHost, kToken, FakeReply::json(tokenReply(kAllScopes)));
  fake().reply("GET", kHost, kUser,
               userReply({{"open_id", "oid-1"}, {"display_name", "Dancer"}, {"follower_count", 10}}));
  const Connected connected = connector.connect(form);
  EXPECT_EQ(connected.account, "Dancer");
  EXPECT_EQ(connected.meta, (StringMap{{"open_id", "oid-1"}, {"scopes", kAllScopes}}));
  EXPECT_EQ(connected.note, "Read-only scopes. The access token is renewed every day.");
  EXPECT_EQ(connected.secrets.at("token"), "act.new");
  EXPECT_EQ(connected.secrets.at("refresh_token"), "rft.new");
  EXPECT_EQ(connected.secrets.at("client_key"), "ck");
  EXPECT_EQ(connected.secrets.at("client_secret"), "cs");
  EXPECT_TRUE(decimalValue(connected.secrets.at("expiry")));
  EXPECT_EQ(connected.secrets.size(), 5u);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, "client_key=ck&client_secret=cs&grant_type=refresh_token&refresh_token=rft.old");
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
  EXPECT_EQ(sent[1].target, std::string("/open.tiktokapis.com/v2/user/info/?") + kStatsFields);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer act.new");
}

TEST_F(TikTokTest, ConnectJudgesTheGrantedScopes) {
  struct Case {
    std::optional<std::string> scope;
    std::string error;
    std::string note;
    std::string fields;
  };
  for (const Case& c : std::vector<Case>{
           {"user.info.basic,video.list,video.upload", "video.upload", "", ""},
           {"video.publish,user.info.basic,,video.upload", "video.publish, video.upload", "", ""},
           {"user.info.basic,video.list", "",
            "Not granted: user.info.stats. Numbers that need them stay empty.", kBasicFields},
           {std::nullopt, "", "Not granted: user.info.stats, video.list. Numbers that need them stay empty.",
            kBasicFields}}) {
    SCOPED_TRACE(c.scope.value_or("(none)"));
    fake().reset();
    fake().reply("POST", kHost, kToken, FakeReply::json(tokenReply(c.scope)));
    fake().reply("GET", kHost, kUser, userReply(Json::object()));
    if (!c.error.empty()) {
      const MorviError error = thrownError([&] { connector.connect(form); });
      EXPECT_EQ(error.kind(), Kind::invalid);
      EXPECT_EQ(error.message(),
                "This sign-in can also post videos (" + c.error +
                    "). Authorise again with only user.info.basic, user.info.stats and video.list.");
      EXPECT_EQ(fake().requests().size(), 1u);
      continue;
    }
    const Connected connected = connector.connect(form);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.account, "TikTok account");
    EXPECT_EQ(connected.meta.at("open_id"), "");
    EXPECT_EQ(fake().requests()[1].query, c.fields);
  }
}

TEST_F(TikTokTest, TheErrorEnvelopeIsChecked) {
  struct Case {
    Json reply;
    std::optional<Kind> kind;
    std::string message;
  };
  for (const Case& c :
       std::vector<Case>{{{{"error", {{"code", "access_token_invalid"}, {"message", ""}}}},
                          Kind::auth,
                          "TikTok refused the credentials: access_token_invalid"},
                         {{{"error", {{"code", "scope_not_authorized"}, {"message", "no scope"}}}},
                          Kind::auth,
                          "TikTok refused the credentials: no scope"},
                         {{{"error", {{"code", "rate_limit_exceeded"}, {"message", "slow"}}}},
                          Kind::rateLimited,
                          "TikTok is rate limiting requests."},
                         {{{"error", {{"code", "internal_error"}, {"message", "oops"}}}},
                          Kind::provider,
                          "TikTok answered: oops"},
                         {{{"error", {{"code", "ok"}}}}, std::nullopt, ""},
                         {{{"error", {{"code", 5}}}, {"data", {{"user", 1}}}}, std::nullopt, ""},
                         {{{"error", "bad"}, {"data", 3}}, std::nullopt, ""}}) {
    SCOPED_TRACE(c.reply.dump());
    if (c.kind) {
      const MorviError error = thrownError([&] { tiktok::checked(c.reply); });
      EXPECT_EQ(error.kind(), *c.kind);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.retryAfter(), std::nullopt);
    } else {
      const Json* data = c.reply.contains("data") && c.reply["data"].is_object() ? &c.reply["data"] : nullptr;
      EXPECT_EQ(tiktok::checked(c.reply), data ? *data : Json::object());
    }
  }
}

TEST_F(TikTokTest, ListsTheAccountWithItsFollowers) {
  struct Case {
    Json user;
    std::vector<RemoteProject> expected;
  };
  const auto account = [](std::string detail, StringMap meta = {}) {
    return std::vector<RemoteProject>{
        {.externalId = "oid", .name = "Dancer", .detail = std::move(detail), .meta = std::move(meta)}};
  };
  for (const Case& c : std::vector<Case>{
           {{{"open_id", "oid"},
             {"display_name", "Dancer"},
             {"follower_count", 1234.9},
             {"avatar_url", "https://cdn.test/a.jpg"}},
            account("1234 followers", {{"iconUrl", "https://cdn.test/a.jpg"}})},
           {{{"open_id", "oid"},
             {"display_name", "Dancer"},
             {"follower_count", "1234.9"},
             {"avatar_url", "http://cdn.test/a.jpg"}},
            account("1234 followers")},
           {{{"open_id", "oid"}, {"display_name", "Dancer"}, {"follower_count", "inf"}}, account("")},
           {{{"open_id", "oid"}, {"display_name", "Dancer"}, {"follower_count", 1e300}}, account("")},
           {{{"open_id", "oid"}, {"display_name", "Dancer"}}, account("")},
           {{{"display_name", "Dancer"}}, {}}}) {
    SCOPED_TRACE(c.user.dump());
    fake().reset();
    fake().reply("GET", kHost, kUser, userReply(c.user));
    FetchContext ctx = at({{"scopes", kAllScopes}});
    ctx.secrets = {{"token", "act.live"}};
    EXPECT_EQ(connector.listProjects(ctx), c.expected);
    EXPECT_EQ(fake().requests()[0].query, kStatsFields);
  }
  EXPECT_EQ(connector.dashboardURL(project("oid"), SourceRecord{}),
            "https://www.tiktok.com/tiktokstudio/analytics");
}

TEST_F(TikTokTest, AnExpiredTokenIsRenewedAndTheNewRefreshTokenKept) {
  std::vector<StringMap> saved;
  FetchContext ctx = at();
  ctx.source.id = "src-tt-renew";
  ctx.secrets = {{"token", "act.old"},
                 {"refresh_token", "rft.old"},
                 {"client_key", "ck"},
                 {"client_secret", "cs"},
                 {"expiry", *decimalText(afternoon() - 1)},
                 {"keep", "me"}};
  ctx.saveSecrets = [&saved](const StringMap& secrets) { saved.push_back(secrets); };
  fake().reply("POST", kHost, kToken, FakeReply::json(tokenReply("video.upload")));
  fake().reply("GET", kHost, kUser, userReply({{"open_id", "oid"}}));
  EXPECT_EQ(connector.listProjects(ctx).size(), 1u);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (StringMap{{"token", "act.new"},
                                 {"refresh_token", "rft.new"},
                                 {"client_key", "ck"},
                                 {"client_secret", "cs"},
                                 {"expiry", *decimalText(afternoon() + 86400 - 60)},
                                 {"keep", "me"}}));
  EXPECT_EQ(fake().requests()[1].header("authorization"), "Bearer act.new");

  ctx.source.id = "src-tt-nosecret";
  ctx.secrets.erase("client_secret");
  const MorviError error = thrownError([&] { connector.listProjects(ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "TikTok needs you to connect again.");
}

}  // namespace morvi::tiktok_test
