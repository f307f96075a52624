#include <gtest/gtest.h>

#include "connectors/revenue/revenuecat/revenuecat_fixture.h"

namespace morvi::revenuecat_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kNoMetrics =
    "The key works but cannot read metrics. Give it read access to charts and metrics, or the widgets will "
    "show an "
    "error.";

TEST_F(RevenueCatTest, DescribesTotalsOnly) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "revenuecat");
  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) {
    ids.push_back(metric.id);
    EXPECT_EQ(metric.kinds, (std::vector<std::string>{"total"}));
    EXPECT_EQ(metric.sensitive, metric.unit == MetricUnit::currency);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"gross_volume", "net_volume", "mrr", "active_subscriptions",
                                           "active_trials", "new_customers", "active_users"}));
  EXPECT_EQ(info.metric("active_users")->name, "Active customers (28 days)");
  EXPECT_TRUE(info.dimensions.empty());
  EXPECT_EQ(info.limits.minIntervalMinutes, 15);
  EXPECT_EQ(info.fields.at(0).placeholder, "sk_...");
  EXPECT_EQ(info.fields.at(0).label, "Secret API key (v2)");
  EXPECT_EQ(connector.dashboardURL(project(), SourceRecord{}), "https://app.revenuecat.com/");
}

TEST_F(RevenueCatTest, ConnectListsProjectsAndProbesTheFirstOnesMetrics) {
  struct Case {
    Json items;
    FakeReply probe;
    std::string account;
    std::string note;
  };
  const std::vector<Case> cases{
      {Json::array({{{"id", "proj/1 é"}, {"name", "App"}}}), FakeReply::json({}), "App",
       "Key works and can read metrics."},
      {Json::array({{{"id", "proj/1 é"}}}), FakeReply::json({}, 403), "RevenueCat", kNoMetrics},
      {Json::array({{{"id", "proj/1 é"}}, {{"id", "b"}}, {{"id", "c"}}}), FakeReply::json({}, 404),
       "RevenueCat (3 projects)", kNoMetrics},
      {Json::array({{{"id", "proj/1 é"}}}), FakeReply::json({}, 204), "RevenueCat", kNoMetrics},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kRevenueCatHost, "/v2/projects", projectsPage(c.items));
    fake().reply("GET", kRevenueCatHost, "/v2/projects/proj%2F1%20%C3%A9/metrics/overview", c.probe);
    const Connected connected = connector.connect({{"key", " sk_rc\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "sk_rc"}}));
  }
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "limit=100");
  EXPECT_EQ(sent[1].query, "");
  for (const auto& request : sent) EXPECT_EQ(request.header("authorization"), "Bearer sk_rc");
}

TEST_F(RevenueCatTest, ConnectFailures) {
  struct Case {
    std::string key;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {" \n", "Paste a RevenueCat secret API key."},
           {"pk_public",
            "That is not a secret API key. Create a v2 secret key, which starts with sk_, under API keys in "
            "your RevenueCat project."},
           {"SK_upper",
            "That is not a secret API key. Create a v2 secret key, which starts with sk_, under API keys "
            "in your RevenueCat project."}}) {
    expectError(thrownError([&] {
                  connector.connect({{"key", c.key}});
                }),
                {{}, Kind::invalid, c.message, std::nullopt});
  }
  EXPECT_TRUE(fake().requests().empty());

  for (const Json& items : {Json::array(), Json::array({{{"id", 5}}, {{"id", "b"}}})}) {
    fake().reset();
    fake().reply("GET", kRevenueCatHost, "/v2/projects", projectsPage(items));
    expectError(thrownError([&] {
                  connector.connect({{"key", "sk_rc"}});
                }),
                {{}, Kind::auth, "This key cannot see any RevenueCat project.", std::nullopt});
    EXPECT_EQ(fake().requests().size(), 1u);
  }

  expectConnectFailures(
      connector, kRevenueCatHost, "/v2/projects", {{"key", "sk_rc"}},
      {{FakeReply::json({{"message", "Invalid API key."}}, 401), Kind::auth,
        "RevenueCat refused the credentials: Invalid API key.", std::nullopt},
       {FakeReply::rateLimited("4"), Kind::rateLimited, "RevenueCat is rate limiting requests.", 4},
       {FakeReply::json({}, 503), Kind::provider, "RevenueCat answered 503.", std::nullopt},
       {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
        std::nullopt},
       {FakeReply::json("x"), Kind::provider, "The provider sent an unexpected reply.", std::nullopt}});
}

TEST_F(RevenueCatTest, ProjectsArePagedByCursor) {
  fake().replyEachPage("GET", kRevenueCatHost, "/v2/projects", [](int answered) {
    Json hundred = Json::array();
    for (int i = 0; i < 100; ++i)
      hundred.push_back({{"id", "p" + std::to_string(answered) + "_" + std::to_string(i)}});
    return projectsPage(hundred, true);
  });
  const ListedItems capped = revenuecat::projects("sk_rc");
  EXPECT_EQ(capped.items.size(), 1000u);
  EXPECT_TRUE(capped.cut);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[1].query, "limit=100&starting_after=p0_99");

  for (const Json& last : {Json::array(), Json::array({{{"id", 7}}})}) {
    fake().reset();
    fake().reply("GET", kRevenueCatHost, "/v2/projects", projectsPage(last, true));
    revenuecat::projects("sk_rc");
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

TEST_F(RevenueCatTest, ProjectsBecomeRemoteProjects) {
  fake().reply("GET", kRevenueCatHost, "/v2/projects",
               projectsPage(Json::array(
                   {{{"id", "a"}, {"name", "App"}, {"icon_url_large", "https://i/l.png"}},
                    {{"id", "b"}, {"icon_url_large", "http://i/l.png"}, {"icon_url", "https://i/s.png"}},
                    {{"id", "c"}, {"icon_url", "https://i/s.png"}},
                    {{"name", "No id"}}})));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{
                {.externalId = "a",
                 .name = "App",
                 .detail = "RevenueCat project",
                 .meta = {{"iconUrl", "https://i/l.png"}}},
                {.externalId = "b", .name = "Project", .detail = "RevenueCat project", .meta = {}},
                {.externalId = "c",
                 .name = "Project",
                 .detail = "RevenueCat project",
                 .meta = {{"iconUrl", "https://i/s.png"}}}}));
  FetchContext noKey = at();
  noKey.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(noKey); }),
              {{}, Kind::auth, "The RevenueCat key is missing.", std::nullopt});
}

}  // namespace morvi::revenuecat_test
