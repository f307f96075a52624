#include <gtest/gtest.h>

#include "connectors/revenue/paddle/paddle_fixture.h"

namespace morvi::paddle_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(PaddleTest, DescribesTheAccountMetrics) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "paddle");
  EXPECT_EQ(info.name, "Paddle");
  EXPECT_EQ(connectText(info.connect), "key");
  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) {
    ids.push_back(metric.id);
    EXPECT_EQ(metric.kinds, (std::vector<std::string>{"total", "series"}));
    EXPECT_EQ(metric.lowerIsBetter, metric.id == "refunds");
    EXPECT_EQ(metric.sensitive, metric.unit == MetricUnit::currency);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"gross_volume", "net_volume", "orders", "refunds", "new_customers",
                                           "active_subscriptions", "mrr"}));
  EXPECT_EQ(info.metric("orders")->name, "Transactions");
  EXPECT_EQ(info.dimensions,
            (std::vector<DimensionDef>{
                {.id = "products", .name = "Top products", .metrics = {"gross_volume", "orders"}}}));
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 5, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.fields.size(), 3u);
  EXPECT_EQ(info.fields[0].placeholder, "pdl_live_apikey_...");
  EXPECT_EQ(info.fields[2].placeholder, "Only for old keys without pdl_: live or sandbox");
  EXPECT_EQ(info.fields[2].placeholder.size(), 47u);
  EXPECT_TRUE(info.fields[1].optional && info.fields[2].optional && !info.fields[0].optional);
  EXPECT_FALSE(info.realtime);

  SourceRecord source;
  EXPECT_EQ(connector.dashboardURL(project(), source), "https://vendors.paddle.com/");
  source.meta = {{"env", "sandbox"}};
  EXPECT_EQ(connector.dashboardURL(project(), source), "https://sandbox-vendors.paddle.com/");
}

TEST_F(PaddleTest, ConnectProbesEveryResourceAndNotesWhatItCanRead) {
  const std::vector<int> statuses{200, 403, 200, 403};
  const char* paths[] = {"/transactions", "/subscriptions", "/customers", "/adjustments"};
  for (size_t i = 0; i < 4; ++i) fake().reply("GET", kPaddleHost, paths[i], FakeReply::json({}, statuses[i]));
  const Connected connected = connector.connect(
      {{"key", " pdl_live_apikey_01abc\n"}, {"name", " \tAcme\t "}, {"environment", "sandbox"}});
  EXPECT_EQ(connected.account, "Acme");
  EXPECT_EQ(connected.secrets, (StringMap{{"key", kPaddleLiveKey}}));
  EXPECT_EQ(connected.meta, (StringMap{{"env", "live"}}));
  EXPECT_EQ(connected.note,
            "Can read: transactions, customers. Cannot read: subscriptions, adjustments, so those widgets "
            "will show "
            "an error.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].path, paths[i]);
    EXPECT_EQ(sent[i].query, "per_page=1");
    EXPECT_EQ(sent[i].header("authorization"), std::string("Bearer ") + kPaddleLiveKey);
  }

  fake().reset();
  fake().replyAlways("GET", kPaddleHost, "/transactions", FakeReply::json({}));
  fake().replyAlways("GET", kPaddleHost, "/subscriptions", FakeReply::json({}));
  fake().replyAlways("GET", kPaddleHost, "/customers", FakeReply::json({}));
  fake().replyAlways("GET", kPaddleHost, "/adjustments", FakeReply::json({}));
  EXPECT_EQ(connector.connect({{"key", kPaddleLiveKey}}).note,
            "Can read: transactions, subscriptions, customers, adjustments.");
  EXPECT_EQ(connector.connect({{"key", kPaddleLiveKey}, {"name", "  "}}).account, "Paddle");
}

TEST_F(PaddleTest, EnvironmentFollowsTheKeyOrTheFieldForOldKeys) {
  struct Case {
    StringMap fields;
    std::string host;
    std::string env;
    std::string account;
  };
  const std::vector<Case> cases{
      {{{"key", "pdl_sdbx_apikey_01x"}, {"environment", "live"}},
       kPaddleSandboxHost,
       "sandbox",
       "Paddle sandbox"},
      {{{"key", "old-key"}, {"environment", "Sandbox"}}, kPaddleSandboxHost, "sandbox", "Paddle sandbox"},
      {{{"key", "old-key"}, {"environment", "my SANDBOX one"}},
       kPaddleSandboxHost,
       "sandbox",
       "Paddle sandbox"},
      {{{"key", "old-key"}, {"environment", "test"}}, kPaddleHost, "live", "Paddle"},
      {{{"key", "old-key"}}, kPaddleHost, "live", "Paddle"},
  };
  for (const Case& c : cases) {
    fake().reset();
    for (const char* path : {"/transactions", "/subscriptions", "/customers", "/adjustments"}) {
      fake().reply("GET", c.host, path, FakeReply::json({}));
    }
    const Connected connected = connector.connect(c.fields);
    EXPECT_EQ(connected.meta.at("env"), c.env);
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(fake().requests().size(), 4u);
    EXPECT_EQ(fake().requests()[0].host, c.host);
  }
}

TEST_F(PaddleTest, ConnectFailures) {
  const std::string wrongPrefix =
      "That is not a Paddle API key. API keys start with pdl_live_apikey_ or pdl_sdbx_apikey_.";
  for (const auto& [key, message] : std::vector<std::pair<std::string, std::string>>{
           {" \n", "Paste a Paddle API key."}, {"pdl_test_apikey_1", wrongPrefix}, {"pdl_", wrongPrefix}}) {
    expectError(thrownError([&] {
                  connector.connect({{"key", key}});
                }),
                {{}, Kind::invalid, message, std::nullopt});
  }
  EXPECT_TRUE(fake().requests().empty());

  const std::string noRead =
      "This Paddle key has no read permission Morvilane can use. Add read access to transactions.";
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"error", {{"code", "x"}}}}, 401), Kind::auth,
       "Paddle refused this key. Check that it is a Paddle Billing API key for the live environment.",
       std::nullopt},
      {FakeReply::rateLimited("30"), Kind::rateLimited, "Paddle is rate limiting requests.", 30},
      {FakeReply::rateLimited("Wed, 21 Oct 2026 07:28:00 GMT"), Kind::rateLimited,
       "Paddle is rate limiting requests.", std::nullopt},
      {FakeReply::json({}, 204), Kind::provider, "Paddle answered 204.", std::nullopt},
      {FakeReply::json({}, 403), Kind::auth, noRead, std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().replyAlways("GET", kPaddleHost, "/transactions", c.reply);
    fake().replyAlways("GET", kPaddleHost, "/subscriptions", c.reply);
    fake().replyAlways("GET", kPaddleHost, "/customers", c.reply);
    fake().replyAlways("GET", kPaddleHost, "/adjustments", c.reply);
    expectError(thrownError([&] { connector.connect({{"key", kPaddleLiveKey}}); }), c);
    EXPECT_EQ(fake().requests().size(), c.reply.status == 403 ? 4u : 1u) << c.message;
  }
}

TEST_F(PaddleTest, OffersTheAccountAsItsOneProject) {
  FetchContext ctx = at();
  ctx.source.account = "Acme";
  EXPECT_EQ(connector.listProjects(ctx),
            (std::vector<RemoteProject>{
                {.externalId = "account", .name = "Acme", .detail = "Paddle Billing account", .meta = {}}}));
  ctx.source.meta = {{"env", "sandbox"}};
  EXPECT_EQ(connector.listProjects(ctx).at(0).detail, "Sandbox account");
  ctx.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(ctx); }),
              {{}, Kind::auth, "The Paddle key is missing.", std::nullopt});
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::paddle_test
