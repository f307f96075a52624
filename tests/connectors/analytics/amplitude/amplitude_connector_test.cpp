#include "connectors/analytics/amplitude/amplitude_connector.h"

#include <gtest/gtest.h>

#include "connectors/analytics/amplitude/amplitude_api.h"
#include "support/analytics_connector_test.h"

namespace morvi::amplitude_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "amplitude.com";
constexpr const char* kBasic = "Basic a2V5MTpzZWNyZXQx";  // key1:secret1

class AmplitudeTest : public AnalyticsConnectorTest {
 protected:
  AmplitudeTest()
      : AnalyticsConnectorTest("src-amp", Provider::amplitude, {{"key", "key1"}, {"secret", "secret1"}},
                               "proj-a") {}

  AmplitudeConnector connector;
};

TEST_F(AmplitudeTest, CatalogueRegionsAndDashboards) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "amplitude");
  EXPECT_EQ(info.metrics.size(), 5u);
  EXPECT_EQ(info.metrics[3].unit, MetricUnit::duration);
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false}));
  EXPECT_EQ(
      info.dimensions,
      (std::vector<DimensionDef>{{.id = "events", .name = "Top events this week", .metrics = {"events"}}}));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{{.externalId = "project", .name = "Amplitude project"}}));

  struct Case {
    std::optional<std::string_view> region;
    std::optional<std::string> base;
    std::string dashboard;
  };
  const std::vector<Case> cases{{std::nullopt, amplitude::kUS, amplitude::kUSApp},
                                {" USA ", amplitude::kUS, amplitude::kUSApp},
                                {"\tEurope ", amplitude::kEU, amplitude::kEUApp},
                                {"eu", amplitude::kEU, amplitude::kEUApp},
                                {"uk", std::nullopt, amplitude::kUSApp}};
  for (const Case& c : cases) {
    EXPECT_EQ(amplitude::host(c.region), c.base);
    SourceRecord source;
    if (c.region) source.meta = {{"region", std::string(*c.region)}};
    EXPECT_EQ(connector.dashboardURL(project("a"), source), c.dashboard);
    EXPECT_EQ(connector.dashboardURL(project("b"), source), c.dashboard);
  }
}

TEST_F(AmplitudeTest, ConnectChecksKeysThenRegion) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  const std::vector<Case> cases{
      {{{"key", "k"}, {"secret", " "}, {"region", "uk"}}, "Add the project's API key and its secret key."},
      {{{"secret", "s"}}, "Add the project's API key and its secret key."},
      {{{"key", "k"}, {"secret", "s"}, {"region", "uk"}}, "The region is US or EU."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(AmplitudeTest, ConnectProbesTheEventList) {
  struct Case {
    std::string region;
    std::string host;
    Json reply;
    std::string account;
    std::string storedRegion;
    std::string note;
  };
  const std::vector<Case> cases{
      {" Europe ",
       "analytics.eu.amplitude.com",
       {{"data", {{{"value", "a"}}}}},
       "Amplitude project (EU)",
       "europe",
       "Keys work. 1 event type visible."},
      {"USA",
       kHost,
       {{"data", Json::array()}},
       "Amplitude project (US)",
       "usa",
       "Keys work. 0 event types visible."},
      {"", kHost, Json::object(), "Amplitude project (US)", "", "Keys work. 0 event types visible."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", c.host, "/api/2/events/list", FakeReply::json(c.reply));
    const Connected connected =
        connector.connect({{"key", "key1\n"}, {"secret", " secret1"}, {"region", c.region}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.meta, (StringMap{{"region", c.storedRegion}}));
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "key1"}, {"secret", "secret1"}}));
    EXPECT_EQ(connected.note, c.note);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), kBasic);
    EXPECT_EQ(sent[0].query, "");
  }
}

TEST_F(AmplitudeTest, RequestFailures) {
  const StringMap fields{{"key", "key1"}, {"secret", "secret1"}};
  expectConnectFailures(
      connector, kHost, "/api/2/events/list", fields,
      {{FakeReply::json({{"error", "Daily QUOTA reached"}}, 403), Kind::rateLimited,
        "Amplitude is rate limiting requests."},
       {FakeReply::json({{"error", "Daily QUOTA reached"}}, 401), Kind::auth,
        "Amplitude refused the credentials: Daily QUOTA reached"},
       {FakeReply::json({{"error", "Quota"}}, 500), Kind::provider, "Amplitude answered 500: Quota"},
       {FakeReply::rateLimited("15"), Kind::rateLimited, "Amplitude is rate limiting requests.", 15},
       {FakeReply::rateLimited("Wed, 21 Oct 2026 07:28:00 GMT"), Kind::rateLimited,
        "Amplitude is rate limiting requests."},
       {FakeReply::text("<html>", 502), Kind::provider, "Amplitude answered 502."},
       {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
       {FakeReply::text(""), Kind::provider, "The provider sent a reply that is not JSON."},
       {FakeReply::connectionLost(), Kind::network, "No connection to amplitude.com."}});
}

}  // namespace morvi::amplitude_test
