#include "connectors/email/kit/kit_api.h"
#include "connectors/email/kit/kit_fixture.h"

namespace morvi::kit_test {

using namespace morvi::test;

TEST_F(KitTest, CatalogueAndProject) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "convertkit");
  EXPECT_EQ(info.name, "Kit (ConvertKit)");
  ASSERT_EQ(info.metrics.size(), 8u);
  EXPECT_EQ(info.metrics[0].kinds, (std::vector<std::string>{"total"}));
  EXPECT_EQ(info.metrics[7].id, "open_rate");
  EXPECT_EQ(info.metrics[7].unit, MetricUnit::percent);
  EXPECT_EQ(info.dimensions[0].metrics, (std::vector<std::string>{"opens", "clicks", "sent"}));
  EXPECT_EQ(info.limits.minIntervalMinutes, 10);

  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].externalId, "account");
  EXPECT_EQ(projects[0].name, "Acme");
  EXPECT_EQ(projects[0].detail, "Kit account");
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_EQ(connector.dashboardURL(project(), {}), "https://app.kit.com");
}

TEST_F(KitTest, ConnectNamesTheAccount) {
  struct Case {
    Json reply;
    std::string account;
  };
  const Case cases[] = {
      {{{"account", {{"name", "Acme Letters"}, {"primary_email_address", "a@b.c"}}}}, "Acme Letters"},
      {{{"account", {{"name", ""}}}}, ""},
      {{{"account", {{"name", 5}, {"primary_email_address", "a@b.c"}}}}, "a@b.c"},
      {{{"user", {{"email", "u@b.c"}}}}, "u@b.c"},
      {Json::object(), "Kit"},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kKitHost, "/v4/account", FakeReply::json(c.reply));
    const Connected connected = connector.connect({{"key", " kit_key\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "kit_key"}}));
    EXPECT_EQ(connected.note, "Key works.");
    ASSERT_EQ(fake().requests().size(), 1u);
    EXPECT_EQ(fake().requests()[0].header("x-kit-api-key"), "kit_key");
  }
  const MorviError blank = thrownError([&] { connector.connect({{"key", " \n"}}); });
  EXPECT_EQ(blank.kind(), MorviError::Kind::invalid);
  EXPECT_EQ(blank.message(), "Paste a Kit API key.");
}

TEST_F(KitTest, FailedRepliesMapToTheirKind) {
  const Json quota{{"error", "Quota exceeded"}};
  FakeReply soon = FakeReply::rateLimited("soon");
  expectConnectFailures(
      connector, kKitHost, "/v4/account", {{"key", "k"}},
      {
          {FakeReply::json(quota, 403), MorviError::Kind::rateLimited, "Kit is rate limiting requests.",
           std::nullopt},
          {FakeReply::json(quota, 401), MorviError::Kind::auth, "Kit refused the credentials: Quota exceeded",
           std::nullopt},
          {FakeReply::json(quota, 500), MorviError::Kind::provider, "Kit answered 500: Quota exceeded",
           std::nullopt},
          {FakeReply::text("", 404), MorviError::Kind::provider, "Kit answered 404.", std::nullopt},
          {FakeReply::rateLimited("30"), MorviError::Kind::rateLimited, "Kit is rate limiting requests.",
           30.0},
          {soon, MorviError::Kind::rateLimited, "Kit is rate limiting requests.", std::nullopt},
          {FakeReply::json(Json::array()), MorviError::Kind::provider,
           "The provider sent an unexpected reply.", std::nullopt},
          {FakeReply::text("<html>"), MorviError::Kind::provider,
           "The provider sent a reply that is not JSON.", std::nullopt},
      });
}

TEST_F(KitTest, StatsReadLooseNumbers) {
  EXPECT_EQ(kit::stats(Json::object()),
            (std::map<std::string, double>{{"sent", 0}, {"opens", 0}, {"clicks", 0}}));
  EXPECT_EQ(kit::stats({{"recipients", "120"}, {"emails_opened", 30}, {"total_clicks", 4}}),
            (std::map<std::string, double>{{"sent", 120}, {"opens", 30}, {"clicks", 4}}));
}

}  // namespace morvi::kit_test
