#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_fixture.h"

namespace morvi::googleplay_test {

class GooglePlayConnectorTest : public GooglePlayTest {
 protected:
  static StringMap fields(const std::string& packages = "", const std::string& bucket = "") {
    return {{"key", "\n\n" + keyFile().dump(2) + "\n  "}, {"packages", packages}, {"bucket", bucket}};
  }
  static void seeApps(const std::vector<std::string>& packages) {
    Json apps = Json::array();
    for (const auto& package : packages)
      apps.push_back({{"packageName", package}, {"displayName", "App " + package}});
    fake().replyAlways("GET", kReportingHost, kAppSearchPath, FakeReply::json({{"apps", apps}}));
  }
};

TEST_F(GooglePlayConnectorTest, ConnectsWithEveryVisibleAppWhenNoneAreListed) {
  seeApps({"com.a.b", "com.c.d", "com.x.y"});
  const Connected connected = connector.connect(fields());
  EXPECT_EQ(connected.account, kClientEmail);
  EXPECT_EQ(connected.note, "Key works for 3 apps. No reports bucket given, so installs are not shown.");
  EXPECT_EQ(connected.meta, (StringMap{{"packages", ""}, {"bucket", ""}}));
  EXPECT_EQ(connected.secrets, (StringMap{{"key", keyFile().dump(2)}}));
  FetchContext ctx = at(connected.meta);
  ctx.secrets = connected.secrets;
  EXPECT_EQ(connector.listProjects(ctx).size(), 3u);
}

TEST_F(GooglePlayConnectorTest, KeepsOnlyTheListedAppsTheKeySees) {
  seeApps({"com.a.b", "com.x.y"});
  const Connected connected =
      connector.connect(fields("com.a.b, com.c.d", " gs://pubsite_prod_rev_1/stats/installs/ "));
  EXPECT_EQ(connected.note,
            "Key works for 1 app. Not visible to this account: com.c.d. Installs come from report files and "
            "run a few "
            "days late.");
  EXPECT_EQ(connected.meta, (StringMap{{"packages", "com.a.b"}, {"bucket", "pubsite_prod_rev_1"}}));
  FetchContext ctx = at(connected.meta);
  const auto projects = connector.listProjects(ctx);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].externalId, "com.a.b");
  EXPECT_EQ(projects[0].name, "App com.a.b");
  EXPECT_EQ(projects[0].detail, "com.a.b");
  EXPECT_TRUE(projects[0].meta.empty());
}

TEST_F(GooglePlayConnectorTest, ConnectChecksFormAndVisibility) {
  struct Case {
    StringMap form;
    std::vector<std::string> visible;
    MorviError::Kind kind;
    std::string message;
    bool requests;
  };
  const std::string invite =
      std::string(" Invite ") + kClientEmail + " in Play Console under Users and permissions.";
  StringMap badKey = fields("example");
  badKey["key"] =
      Json{{"type", "service_account"}, {"client_email", kClientEmail}, {"private_key", "xyz"}}.dump();
  const std::vector<Case> cases = {
      {fields("com.c.d"),
       {"com.a.b"},
       MorviError::Kind::auth,
       "This service account cannot see com.c.d." + invite,
       true},
      {fields(), {}, MorviError::Kind::auth, "This service account cannot see any app." + invite, true},
      {fields("example"),
       {"com.a.b"},
       MorviError::Kind::invalid,
       "example is not a package name. It looks like com.example.app.",
       false},
      {fields("com.a.b 1app.example"),
       {"com.a.b"},
       MorviError::Kind::invalid,
       "1app.example is not a package name. It looks like com.example.app.",
       false},
      {fields("com..app"),
       {},
       MorviError::Kind::invalid,
       "com..app is not a package name. It looks like com.example.app.",
       false},
      {fields("com.my-app"),
       {},
       MorviError::Kind::invalid,
       "com.my-app is not a package name. It looks like com.example.app.",
       false},
      {fields("com.app."),
       {},
       MorviError::Kind::invalid,
       "com.app. is not a package name. It looks like com.example.app.",
       false},
      {fields("", "my-bucket"),
       {},
       MorviError::Kind::invalid,
       "The reports bucket starts with pubsite_prod. Copy it from Download reports in Play Console.",
       false},
      {badKey,
       {},
       MorviError::Kind::invalid,
       "The private key inside this JSON file could not be read.",
       false},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
    seeApps(c.visible);
    const MorviError error = thrownError([&] { connector.connect(c.form); });
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(!fake().requests().empty(), c.requests) << c.message;
  }
  seeApps({"com.Example_1.app"});
  EXPECT_EQ(connector.connect(fields("com.Example_1.app")).meta.at("packages"), "com.Example_1.app");
}

TEST_F(GooglePlayConnectorTest, ConnectExchangesAFreshTokenEvenWhenOneIsHeld) {
  seeApps({"com.a.b"});
  googleplay::GoogleServiceTokens::shared().token(account());
  connector.connect(fields());
  EXPECT_EQ(sentTo(kTokenHost).size(), 2u);
  connector.listProjects(at());
  EXPECT_EQ(sentTo(kTokenHost).size(), 2u);
}

TEST_F(GooglePlayConnectorTest, ListingNeedsTheKeyAndSkipsAppsNoLongerVisible) {
  seeApps({"com.x.y"});
  EXPECT_TRUE(connector.listProjects(at({{"packages", "com.a.b"}})).empty());
  FetchContext keyless = at();
  keyless.secrets.clear();
  const MorviError error = thrownError([&] { connector.listProjects(keyless); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "The Google Play key is missing.");
}

TEST_F(GooglePlayConnectorTest, DashboardIsThePlayConsoleHome) {
  EXPECT_EQ(connector.dashboardURL(project("com.a.b"), {}), "https://play.google.com/console");
  EXPECT_EQ(connector.dashboardURL(project("com.x.y"), {}), "https://play.google.com/console");
}

TEST(GooglePlayBucketTest, BucketNamesAndObjectAddresses) {
  EXPECT_EQ(googleplay::bucketName("gs://pubsite_prod_rev_1/stats/installs/"), "pubsite_prod_rev_1");
  EXPECT_EQ(googleplay::bucketName("  pubsite_prod_rev_1 \n"), "pubsite_prod_rev_1");
  EXPECT_EQ(googleplay::bucketName("/abc/"), "abc");
  EXPECT_EQ(googleplay::bucketName(""), "");
  EXPECT_EQ(googleplay::bucketName("gs://"), "");
  EXPECT_EQ(googleplay::objectURL("b", "stats/installs/installs_x_202405_country.csv"),
            "https://storage.googleapis.com/storage/v1/b/b/o/"
            "stats%2Finstalls%2Finstalls_x_202405_country.csv?alt=media");
  EXPECT_EQ(googleplay::objectURL("b c", "ä?"),
            "https://storage.googleapis.com/storage/v1/b/b%20c/o/ä%3F?alt=media");
}

}  // namespace morvi::googleplay_test
