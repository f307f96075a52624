#include <gtest/gtest.h>

#include "connectors/ai/openrouter/openrouter_fixture.h"
#include "support/thrown_error.h"

namespace morvi::openrouter_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kManagementNote = "Management key: balance, daily spend, tokens and models.";
constexpr const char* kNormalNote =
    "Normal key: only this key's usage and limit. Use a management key for the balance and daily activity.";

TEST_F(OpenRouterTest, CatalogDescribesCreditsAndActivity) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "openrouter");
  EXPECT_EQ(info.name, "OpenRouter");
  EXPECT_EQ(connectText(info.connect), "key");
  EXPECT_EQ(info.blurb, "Credit balance, daily spend, tokens and requests, top models");
  EXPECT_FALSE(info.realtime);
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 15, .dailyQuota = std::nullopt, .daily = false}));

  const std::vector<MetricDef> expected{
      {.id = "balance",
       .name = "Credits left",
       .unit = MetricUnit::currency,
       .sensitive = true,
       .kinds = {"total"},
       .net = true},
      {.id = "credits_used",
       .name = "Credits used",
       .unit = MetricUnit::currency,
       .sensitive = true,
       .kinds = {"total"}},
      {.id = "credits_total",
       .name = "Credits bought",
       .unit = MetricUnit::currency,
       .sensitive = true,
       .kinds = {"total"}},
      {.id = "cost",
       .name = "Spend",
       .unit = MetricUnit::currency,
       .sensitive = true,
       .kinds = {"total", "series"},
       .net = true},
      {.id = "tokens", .name = "Tokens", .unit = MetricUnit::tokens, .kinds = {"total", "series"}},
      {.id = "tokens_in", .name = "Input tokens", .unit = MetricUnit::tokens, .kinds = {"total", "series"}},
      {.id = "tokens_out", .name = "Output tokens", .unit = MetricUnit::tokens, .kinds = {"total", "series"}},
      {.id = "messages", .name = "Requests", .unit = MetricUnit::count, .kinds = {"total", "series"}},
  };
  EXPECT_EQ(info.metrics, expected);
  ASSERT_EQ(info.dimensions.size(), 1u);
  EXPECT_EQ(info.dimensions[0],
            (DimensionDef{.id = "models", .name = "By model", .metrics = {"cost", "tokens", "messages"}}));
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].id, "key");
  EXPECT_EQ(info.fields[0].label, "API key");
  EXPECT_EQ(info.fields[0].placeholder, "sk-or-v1-...");
  EXPECT_TRUE(info.fields[0].secret);
  EXPECT_FALSE(info.fields[0].optional);
  EXPECT_TRUE(
      info.help.starts_with("Create a management key in OpenRouter under Settings, Management keys:"));
  EXPECT_TRUE(info.help.ends_with("so today's spend appears tomorrow."));
}

TEST_F(OpenRouterTest, OneAccountProjectNamedByTheKeyKind) {
  struct Case {
    StringMap meta;
    std::string detail;
  };
  const std::vector<Case> cases{{{{"management", "1"}}, "Whole account"},
                                {{{"management", "0"}}, "This key only"},
                                {{}, "This key only"},
                                {{{"management", "true"}}, "This key only"}};
  for (const Case& c : cases) {
    FetchContext ctx = context(false);
    ctx.source.meta = c.meta;
    EXPECT_EQ(connector.listProjects(ctx),
              (std::vector<RemoteProject>{{.externalId = "account",
                                           .name = "OpenRouter",
                                           .detail = c.detail,
                                           .meta = {{"domain", "openrouter.ai"}}}}));
  }
  EXPECT_EQ(connector.dashboardURL(ProjectRecord{.externalId = "account"}, SourceRecord{}),
            "https://openrouter.ai/activity");
  EXPECT_EQ(connector.dashboardURL(ProjectRecord{.externalId = "other"}, SourceRecord{}),
            "https://openrouter.ai/activity");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(OpenRouterTest, ConnectRecordsTheKindOfKey) {
  struct Case {
    Json reply;
    bool management;
  };
  const std::vector<Case> cases{
      {{{"data", {{"is_management_key", true}}}}, true},
      {{{"data", {{"is_management_key", false}, {"is_provisioning_key", true}}}}, true},
      {{{"data", {{"is_provisioning_key", true}}}}, true},
      {{{"data", {{"is_management_key", "true"}, {"is_provisioning_key", 1}}}}, false},
      {{{"data", {{"is_management_key", false}, {"is_provisioning_key", false}}}}, false},
      {{{"data", Json::object()}}, false},
      {Json::object(), false},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kOpenRouterHost, "/api/v1/key", FakeReply::json(c.reply));
    const Connected connected = connector.connect({{"key", "  sk-or-v1-abc\n"}});
    EXPECT_EQ(connected.account, "OpenRouter");
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "sk-or-v1-abc"}}));
    EXPECT_EQ(connected.meta, (StringMap{{"management", c.management ? "1" : "0"}})) << c.reply.dump();
    EXPECT_EQ(connected.note, c.management ? kManagementNote : kNormalNote);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-or-v1-abc");
    EXPECT_EQ(sent[0].query, "");
  }
}

TEST_F(OpenRouterTest, ConnectRefusesAMissingOrForeignKeyWithoutARequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, "Paste an OpenRouter key."},
      {{{"key", " \r\n "}}, "Paste an OpenRouter key."},
      {{{"key", "sk-ant-abc"}}, "That does not look like an OpenRouter key. They start with sk-or-."},
      {{{"key", "SK-OR-v1-abc"}}, "That does not look like an OpenRouter key. They start with sk-or-."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(OpenRouterTest, ConnectReportsTheProbeFailure) {
  expectConnectFailures(
      connector, kOpenRouterHost, "/api/v1/key", {{"key", "sk-or-v1-abc"}},
      {
          {FakeReply::json({{"error", {{"message", "No auth credentials found"}, {"code", 401}}}}, 401),
           Kind::auth, "OpenRouter refused the credentials: No auth credentials found"},
          {FakeReply::text("", 401), Kind::auth, "OpenRouter refused the credentials."},
          {FakeReply::json({{"error", {{"message", "Key quota exceeded"}}}}, 403), Kind::rateLimited,
           "OpenRouter is rate limiting requests."},
          {FakeReply::json({{"error", {{"message", "quota"}}}}, 401), Kind::auth,
           "OpenRouter refused the credentials: quota"},
          {FakeReply::json({{"error", {{"message", "quota"}}}}, 402), Kind::provider,
           "OpenRouter answered 402: quota"},
          {FakeReply::rateLimited("20"), Kind::rateLimited, "OpenRouter is rate limiting requests.", 20},
          {FakeReply::text("", 502), Kind::provider, "OpenRouter answered 502."},
          {FakeReply::json(Json::array({1}), 200), Kind::provider, "The provider sent an unexpected reply."},
          {FakeReply::text("not json", 200), Kind::provider, "The provider sent a reply that is not JSON."},
          {FakeReply::connectionLost(), Kind::network, "No connection to openrouter.ai."},
      });
}

}  // namespace morvi::openrouter_test
