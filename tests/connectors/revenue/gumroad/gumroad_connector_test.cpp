#include "connectors/revenue/gumroad/gumroad_connector.h"

#include <gtest/gtest.h>

#include "connectors/revenue/revenue_connector_test.h"
#include "core/engine/clock.h"

namespace morvi::gumroad_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.gumroad.com";

class GumroadTest : public RevenueConnectorTest {
 protected:
  GumroadTest()
      : RevenueConnectorTest("src-gum", Provider::gumroad, {{"token", "gum-token"}}, "prj_gum", "Seller") {}

  GumroadConnector connector;
};

TEST_F(GumroadTest, DescribesTheSalesMetrics) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "gumroad");
  EXPECT_EQ(info.name, "Gumroad");
  std::vector<std::string> names;
  for (const MetricDef& metric : info.metrics) {
    names.push_back(metric.name);
    EXPECT_EQ(metric.kinds, (std::vector<std::string>{"total", "series"}));
    EXPECT_EQ(metric.lowerIsBetter, metric.id == "refunds");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Revenue", "Sales", "Refunds"}));
  EXPECT_EQ(info.dimensions.at(0).metrics, (std::vector<std::string>{"gross_volume", "orders"}));
  EXPECT_EQ(info.limits.minIntervalMinutes, 10);
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].id, "token");
  EXPECT_EQ(info.fields[0].label, "Access token");
  EXPECT_EQ(connector.dashboardURL(project(), SourceRecord{}), "https://gumroad.com/dashboard");
}

TEST_F(GumroadTest, ConnectChecksTheAccountAndTheSalesScope) {
  struct Case {
    Json reply;
    std::string account;
  };
  const std::vector<Case> cases{
      {{{"user", {{"name", "Ann"}, {"email", "ann@example.com"}}}}, "Ann"},
      {{{"user", {{"email", "ann@example.com"}}}}, "ann@example.com"},
      {{{"user", Json::object()}}, "Gumroad"},
      {{{"success", true}}, "Gumroad"},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, "/v2/user", FakeReply::json(c.reply));
    fake().reply("GET", kHost, "/v2/sales", FakeReply::json({{"sales", Json::array()}}));
    const Connected connected = connector.connect({{"token", " gum-token\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.secrets, (StringMap{{"token", "gum-token"}}));
    EXPECT_TRUE(connected.meta.empty());
    EXPECT_EQ(connected.note, "Token works and can read sales.");
  }
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v2/user");
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[1].query, "after=" + Days::string(systemClock()(), Days::currentZone()));
  for (const auto& request : sent) EXPECT_EQ(request.header("authorization"), "Bearer gum-token");
}

TEST_F(GumroadTest, ConnectFailures) {
  expectError(thrownError([&] {
                connector.connect({{"token", "  \t"}});
              }),
              {{}, Kind::invalid, "Paste a Gumroad access token.", std::nullopt});
  EXPECT_TRUE(fake().requests().empty());

  const std::string scope = "This Gumroad token cannot read sales. It needs the view_sales scope.";
  for (const FakeReply& probe :
       {FakeReply::rateLimited("5"), FakeReply::json({}, 500), FakeReply::json({}, 201)}) {
    fake().reset();
    fake().reply("GET", kHost, "/v2/user", FakeReply::json({{"user", Json::object()}}));
    fake().reply("GET", kHost, "/v2/sales", probe);
    expectError(thrownError([&] {
                  connector.connect({{"token", "gum-token"}});
                }),
                {{}, Kind::auth, scope, std::nullopt});
  }

  expectConnectFailures(
      connector, kHost, "/v2/user", {{"token", "gum-token"}},
      {{FakeReply::json({{"message", "The access token is invalid"}}, 401), Kind::auth,
        "Gumroad refused the credentials: The access token is invalid", std::nullopt},
       {FakeReply::text("", 401), Kind::auth, "Gumroad refused the credentials.", std::nullopt},
       {FakeReply::rateLimited("20"), Kind::rateLimited, "Gumroad is rate limiting requests.", 20},
       {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
        std::nullopt},
       {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
        std::nullopt}});
}

TEST_F(GumroadTest, TheAccountIsTheOneProject) {
  fake().reply("GET", kHost, "/v2/user",
               FakeReply::json({{"user",
                                 {{"user_id", "u1"},
                                  {"name", "Ann"},
                                  {"url", "https://ann.gumroad.com"},
                                  {"profile_picture_url", "https://cdn.example/ann.png"}}}}));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{{.externalId = "u1",
                                         .name = "Ann",
                                         .detail = "https://ann.gumroad.com",
                                         .meta = {{"iconUrl", "https://cdn.example/ann.png"}}}}));
  fake().reply("GET", kHost, "/v2/user",
               FakeReply::json({{"user", {{"profile_picture_url", "http://x/a.png"}}}}));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{
                {.externalId = "account", .name = "Seller", .detail = "Gumroad account", .meta = {}}}));
  FetchContext noToken = at();
  noToken.secrets = {{"key", "x"}};
  expectError(thrownError([&] { connector.listProjects(noToken); }),
              {{}, Kind::auth, "The Gumroad token is missing.", std::nullopt});
  EXPECT_EQ(fake().requests().size(), 2u);
}

}  // namespace morvi::gumroad_test
