#include "connectors/analytics/mixpanel/mixpanel_connector.h"

#include <gtest/gtest.h>

#include "connectors/analytics/mixpanel/mixpanel_api.h"
#include "support/analytics_connector_test.h"

namespace morvi::mixpanel_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "mixpanel.com";
constexpr const char* kBasic = "Basic c3ZjLnVzZXI6czNjcmV0";  // svc.user:s3cret

class MixpanelTest : public AnalyticsConnectorTest {
 protected:
  MixpanelTest()
      : AnalyticsConnectorTest("src-mp", Provider::mixpanel, {{"username", "svc.user"}, {"secret", "s3cret"}},
                               "proj-1") {}

  static StringMap form(StringMap changes = {}) {
    StringMap fields{
        {"username", " svc.user "}, {"secret", "s3cret\n"}, {"project", " 1234567 "}, {"region", ""}};
    for (auto& [id, value] : changes) fields[id] = value;
    return fields;
  }

  MixpanelConnector connector;
};

TEST_F(MixpanelTest, CatalogueAndRegions) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "mixpanel");
  EXPECT_EQ(info.blurb, "Event totals, unique users and top events");
  EXPECT_EQ(info.limits, (ProviderLimits{.minIntervalMinutes = 30, .dailyQuota = 1440, .daily = false}));
  ASSERT_EQ(info.fields.size(), 5u);
  EXPECT_TRUE(info.fields[1].secret);
  EXPECT_TRUE(info.fields[3].optional && info.fields[4].optional);
  EXPECT_EQ(info.dimensions,
            (std::vector<DimensionDef>{{.id = "events", .name = "Top events", .metrics = {"events"}}}));

  struct Case {
    std::optional<std::string_view> region;
    std::optional<std::string> base;
  };
  const std::vector<Case> cases{
      {std::nullopt, mixpanel::kUS}, {"", mixpanel::kUS},   {" USA\t", mixpanel::kUS},
      {" Europe ", mixpanel::kEU},   {"eu", mixpanel::kEU}, {"IN", mixpanel::kIndia},
      {"india", mixpanel::kIndia},   {"de", std::nullopt},  {"eu\n", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(mixpanel::host(c.region), c.base) << c.region.value_or("(none)");

  SourceRecord source;
  source.meta = {{"region", "in"}};
  EXPECT_EQ(connector.dashboardURL(project("1234567"), source), "https://in.mixpanel.com/project/1234567");
  source.meta = {{"region", "mars"}};
  EXPECT_EQ(connector.dashboardURL(project("1234567"), source), "https://mixpanel.com/project/1234567");

  EXPECT_EQ(connector.listProjects(at({{"project", "1234567"}})),
            (std::vector<RemoteProject>{{.externalId = "1234567", .name = "Project 1234567"}}));
  EXPECT_TRUE(connector.listProjects(at()).empty());
}

TEST_F(MixpanelTest, ConnectChecksTheFormBeforeAnyRequest) {
  struct Case {
    StringMap changes;
    std::string message;
  };
  const std::vector<Case> cases{
      {{{"secret", ""}, {"project", "abc"}}, "Add the service account username and its secret."},
      {{{"username", "  "}}, "Add the service account username and its secret."},
      {{{"project", "12 34"}}, "A Mixpanel project ID is a number, like 1234567."},
      {{{"project", "-1234"}}, "A Mixpanel project ID is a number, like 1234567."},
      {{{"project", "12a"}}, "A Mixpanel project ID is a number, like 1234567."},
      {{{"project", "../1"}}, "A Mixpanel project ID is a number, like 1234567."},
      {{{"region", "uk"}}, "The region is US, EU or India."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(form(c.changes)); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(MixpanelTest, ConnectProbesTheEventNamesOfTheRegion) {
  fake().reply("GET", "eu.mixpanel.com", "/api/query/events/names", FakeReply::json({"Signup", "Login"}));
  const Connected connected = connector.connect(form({{"region", " EU "}, {"event", " Signup "}}));
  EXPECT_EQ(connected.account, "Mixpanel project 1234567");
  EXPECT_EQ(connected.secrets, (StringMap{{"username", "svc.user"}, {"secret", "s3cret"}}));
  EXPECT_EQ(connected.meta, (StringMap{{"project", "1234567"}, {"region", "eu"}, {"event", "Signup"}}));
  EXPECT_EQ(connected.note, "Service account can query this project.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "project_id=1234567&type=general&limit=20");
  EXPECT_EQ(sent[0].header("authorization"), kBasic);
  EXPECT_EQ(sent[0].header("accept"), "application/json");

  fake().reset();
  fake().reply("GET", kHost, "/api/query/events/names", FakeReply::json({{"error", "nothing"}}));
  EXPECT_EQ(connector.connect(form()).note, "Connected. This project has no events yet.");
}

TEST_F(MixpanelTest, ConnectFailuresKeepTheSecretOut) {
  expectConnectFailures(
      connector, kHost, "/api/query/events/names", form(),
      {{FakeReply::json({{"error", "Invalid credentials for svc.user"}}, 401), Kind::auth,
        "Mixpanel refused the credentials: Invalid credentials for svc.user"},
       {FakeReply::json({{"error", "Daily Quota exceeded"}}, 403), Kind::rateLimited,
        "Mixpanel is rate limiting requests."},
       {FakeReply::rateLimited("30"), Kind::rateLimited, "Mixpanel is rate limiting requests.", 30},
       {FakeReply::text("<html>bad gateway</html>", 502), Kind::provider, "Mixpanel answered 502."},
       {FakeReply::text("not json"), Kind::provider, "The provider sent a reply that is not JSON."},
       {FakeReply::connectionLost(), Kind::network, "No connection to mixpanel.com."}});
  for (const auto& request : fake().requests()) EXPECT_EQ(request.query.find("s3cret"), std::string::npos);
}

}  // namespace morvi::mixpanel_test
