#include "connectors/social/instagram/instagram_connector.h"

#include <gtest/gtest.h>

#include "connectors/shared/decimal_text.h"
#include "connectors/social/instagram/instagram_api.h"
#include "core/model/secret_redaction.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::instagram_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "graph.instagram.com";
constexpr const char* kProfile = "/v27.0/me";
constexpr const char* kRenew = "/refresh_access_token";
constexpr double kWeek = 604800;
constexpr double kDay = 86400;

class InstagramTest : public AnalyticsConnectorTest {
 protected:
  InstagramTest() : AnalyticsConnectorTest("src-ig", Provider::instagram, {{"token", "IGold"}}, "p-ig") {}

  // A context of a source whose token was refreshed at `refreshedAt`; saved secrets are collected.
  FetchContext source(const std::string& id, double refreshedAt) {
    FetchContext ctx = at();
    ctx.source.id = id;
    ctx.secrets = {{"token", "IGold"}, {"refreshed_at", std::to_string(refreshedAt)}, {"keep", "me"}};
    ctx.saveSecrets = [this](const StringMap& secrets) { saved.push_back(secrets); };
    return ctx;
  }

  InstagramConnector connector;
  std::vector<StringMap> saved;
};

TEST_F(InstagramTest, ConnectChecksTheTokenWithTheProfile) {
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", " \n"}});
            }).message(),
            "Paste an Instagram user access token.");
  EXPECT_EQ(thrownError([&] { connector.connect({{"token", "EAAxyz"}}); }).kind(), Kind::invalid);
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kHost, kProfile,
               FakeReply::json({{"data", {{{"user_id", 17}, {"id", "1784"}, {"username", "shop"}}}}}));
  const Connected connected = connector.connect({{"token", "  eaa-lower\n"}});
  EXPECT_EQ(connected.account, "@shop");
  EXPECT_EQ(connected.meta, (StringMap{{"user_id", "1784"}, {"username", "shop"}}));
  EXPECT_EQ(connected.secrets.at("token"), "eaa-lower");
  EXPECT_TRUE(decimalValue(connected.secrets.at("refreshed_at")));
  EXPECT_EQ(fake().requests()[0].query,
            "fields=user_id%2Cusername%2Cname%2Caccount_type%2Cprofile_picture_url%2Cfollowers_count%"
            "2Cfollows_count%"
            "2Cmedia_count&access_token=eaa-lower");

  fake().reply("GET", kHost, kProfile, FakeReply::json({{"data", Json::array()}, {"user_id", 5}}));
  const MorviError odd = thrownError([&] { connector.connect({{"token", "IGx"}}); });
  EXPECT_EQ(odd.kind(), Kind::provider);
  EXPECT_EQ(odd.message(), "Instagram sent an unexpected reply.");
}

TEST_F(InstagramTest, ListsTheAccountItself) {
  fake().reply("GET", kHost, kProfile,
               FakeReply::json({{"user_id", "1784"},
                                {"username", "shop"},
                                {"name", ""},
                                {"profile_picture_url", "http://cdn.example.com/p.jpg"}}));
  EXPECT_EQ(connector.listProjects(source("src-list", afternoon())),
            (std::vector<RemoteProject>{
                {.externalId = "1784", .name = "@shop", .detail = "@shop", .meta = {{"username", "shop"}}}}));
  fake().reply("GET", kHost, kProfile,
               FakeReply::json({{"id", "1784"},
                                {"username", "shop"},
                                {"name", "The Shop"},
                                {"profile_picture_url", "https://cdn.example.com/p.jpg"}}));
  EXPECT_EQ(connector.listProjects(source("src-list", afternoon())).front(),
            (RemoteProject{.externalId = "1784",
                           .name = "The Shop",
                           .detail = "@shop",
                           .meta = {{"username", "shop"}, {"iconUrl", "https://cdn.example.com/p.jpg"}}}));
  fake().reply("GET", kHost, kProfile, FakeReply::json({{"username", "shop"}}));
  EXPECT_TRUE(connector.listProjects(source("src-list", afternoon())).empty());

  ProjectRecord account = project("1784");
  SourceRecord owner;
  owner.meta = {{"username", "owner"}};
  EXPECT_EQ(connector.dashboardURL(account, owner), "https://www.instagram.com/owner/");
  account.meta = {{"username", "shop"}};
  EXPECT_EQ(connector.dashboardURL(account, owner), "https://www.instagram.com/shop/");
  EXPECT_EQ(connector.dashboardURL(project("1784"), SourceRecord{}), std::nullopt);
}

TEST_F(InstagramTest, TheTokenIsRenewedWeeklyAtMostOnceADay) {
  const double now = afternoon();
  // Exactly a week old: not yet.
  EXPECT_EQ(instagram::token(source("src-week", now - kWeek)), "IGold");
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kHost, kRenew, FakeReply::json({{"access_token", "IGnew"}, {"expires_in", "5000"}}));
  const FetchContext due = source("src-due", now - kWeek - 1);
  EXPECT_EQ(instagram::token(due), "IGnew");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (StringMap{{"token", "IGnew"},
                                 {"refreshed_at", *decimalText(now)},
                                 {"expiry", *decimalText(now + 5000)},
                                 {"keep", "me"}}));
  EXPECT_EQ(fake().requests()[0].query, "grant_type=ig_refresh_token&access_token=IGold");
  // A context still built from the old token gets the renewed one, without another request.
  EXPECT_EQ(instagram::token(due), "IGnew");
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(InstagramTest, AFailedRenewalKeepsTheOldTokenAndWaitsADay) {
  const double now = afternoon();
  struct Case {
    std::string name;
    FakeReply reply;
  };
  for (const Case& c : std::vector<Case>{{"refused", FakeReply::json({{"error", "no"}}, 400)},
                                         {"empty token", FakeReply::json({{"access_token", ""}})},
                                         {"not json", FakeReply::text("<html>")}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    saved.clear();
    const std::string id = "src-fail-" + c.name;
    fake().reply("GET", kHost, kRenew, c.reply);
    EXPECT_EQ(instagram::token(source(id, 0)), "IGold");
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(cache->kv("instagram:renew:" + id), *decimalText(now));
    EXPECT_EQ(instagram::token(source(id, 0)), "IGold");
    EXPECT_EQ(fake().requests().size(), 1u);
  }
  // A day and a second later it tries again; a lifetime that is not positive falls back to 60 days.
  cache->setKV("instagram:renew:src-later", std::to_string(now - kDay - 1));
  fake().reply("GET", kHost, kRenew, FakeReply::json({{"access_token", "IGnew"}, {"expires_in", -1}}));
  EXPECT_EQ(instagram::token(source("src-later", 0)), "IGnew");
  EXPECT_EQ(saved.back().at("expiry"), *decimalText(now + 60 * kDay));

  FetchContext empty = source("src-empty", now);
  empty.secrets["token"] = "";
  EXPECT_EQ(thrownError([&] { instagram::token(empty); }).message(),
            "The Instagram token is missing. Connect this source again.");
}

// Meta says what went wrong by "error.code", whatever the status.
TEST_F(InstagramTest, GraphErrorsAreReadByTheirCode) {
  // Source: https://developers.facebook.com/docs/graph-api/guides/error-handling (the error
  // response, and the codes of its table).
  const auto error = [](int code, const std::string& message) {
    return Json{{"error",
                 {{"message", message},
                  {"type", "OAuthException"},
                  {"code", code},
                  {"error_subcode", 460},
                  {"fbtrace_id", "EJplcsCHuLu"}}}};
  };
  const std::string expired =
      "Instagram refused the access token: it has expired or was revoked. Connect this source again.";
  const std::string throttled = "Instagram is rate limiting requests.";
  struct Case {
    int status;
    int code;
    std::string message;
    Kind kind;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {400, 190, "Error validating access token: Session has expired", Kind::auth, expired},
           {400, 102, "Session key invalid or no longer valid", Kind::auth, expired},
           {200, 190, "Error validating access token", Kind::auth, expired},
           {403, 4, "(#4) Application request limit reached", Kind::rateLimited, throttled},
           {400, 17, "(#17) User request limit reached", Kind::rateLimited, throttled},
           {400, 32, "(#32) Page request limit reached", Kind::rateLimited, throttled},
           {400, 613, "(#613) Calls to this api have exceeded the rate limit.", Kind::rateLimited, throttled},
           {400, 100, "Invalid parameter", Kind::provider, "Instagram answered 400: Invalid parameter"},
       }) {
    SCOPED_TRACE(c.code);
    fake().reset();
    fake().reply("GET", kHost, kProfile, FakeReply::json(error(c.code, c.message), c.status));
    const MorviError thrown = thrownError([] { instagram::profile("IGtok"); });
    EXPECT_EQ(thrown.kind(), c.kind);
    EXPECT_EQ(thrown.message(), c.expected);
  }
}

// A renewal reply's lifetime is believed up to a day past the 60 days Instagram grants, and the
// renewed token is masked where the service quotes it.
TEST_F(InstagramTest, ARenewedTokenHasABoundedLifetimeAndIsMasked) {
  const double now = afternoon();
  // Source: https://developers.facebook.com/docs/instagram-platform/reference/refresh_access_token
  // (the reply), with a lifetime no token has.
  const std::string renewedToken = "IGQVJYeUk4NWNnSkVsUlRleEhHdDlwYXJ0";
  fake().reply(
      "GET", kHost, kRenew,
      FakeReply::json({{"access_token", renewedToken}, {"token_type", "bearer"}, {"expires_in", 1e308}}));
  fake().reply(
      "GET", kHost, kProfile,
      FakeReply::json({{"error", {{"message", "Bad request with access_token=" + renewedToken}}}}, 500));
  const FetchContext ctx = source("src-renew-bounded", 0);
  const MorviError thrown = thrownError([&] { connector.listProjects(ctx); });
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("expiry"), *decimalText(now + 61 * kDay));
  EXPECT_EQ(SecretRedaction::redacted(thrown, ctx.secrets).message(),
            "Instagram answered 500: Bad request with access_token=" + std::string(SecretRedaction::kMask));
}

}  // namespace morvi::instagram_test
