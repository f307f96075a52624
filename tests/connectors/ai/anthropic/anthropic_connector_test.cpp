#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/ai/anthropic/anthropic_fixture.h"
#include "support/thrown_error.h"

namespace morvi::anthropic_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(AnthropicTest, CatalogDescribesTheAdminReports) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "anthropic");
  EXPECT_EQ(info.name, "Anthropic API");
  EXPECT_EQ(connectText(info.connect), "key");
  EXPECT_EQ(info.blurb, "API tokens and cost by day, by model, for the organisation or one workspace");
  std::vector<std::string> ids;
  for (const auto& metric : info.metrics) {
    ids.push_back(metric.id);
    EXPECT_EQ(metric.kinds, (std::vector<std::string>{"total", "series"}));
    EXPECT_EQ(metric.sensitive, metric.id == "cost");
    EXPECT_EQ(metric.unit, metric.id == "cost" ? MetricUnit::currency : MetricUnit::tokens);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"tokens", "cost", "tokens_in", "tokens_out", "tokens_cache"}));
  EXPECT_EQ(info.metric("tokens_cache")->name, "Cache tokens");
  EXPECT_EQ(info.dimensions,
            (std::vector<DimensionDef>{{.id = "models", .name = "By model", .metrics = {"tokens", "cost"}}}));
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 5, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].label, "Admin API key");
  EXPECT_EQ(info.fields[0].placeholder, "sk-ant-admin01-...");
  EXPECT_TRUE(info.fields[0].secret);
  EXPECT_EQ(
      info.help,
      "An organisation admin creates an Admin API key in the Claude Console under Settings, Admin keys. It "
      "starts with sk-ant-admin; a normal API key cannot read usage. Admin keys have no read-only variant, "
      "and Morvilane only ever reads the usage and cost reports with it. Individual accounts without an "
      "organisation have no Admin API.");
  EXPECT_FALSE(info.realtime);
  EXPECT_TRUE(connector.dashboardURL(project(), SourceRecord{}).has_value());
}

TEST_F(AnthropicTest, ConnectProbesWithBothHeadersAndKeepsTheTrimmedKey) {
  fake().reply("GET", kAnthropicHost, kAnthropicMePath,
               FakeReply::json({{"id", "org_1"}, {"name", "Acme Labs"}}));
  const Connected connected = connector.connect({{"key", " sk-ant-admin01-abc\n"}});
  EXPECT_EQ(connected.account, "Acme Labs");
  EXPECT_EQ(connected.secrets, (StringMap{{"key", "sk-ant-admin01-abc"}}));
  EXPECT_TRUE(connected.meta.empty());
  EXPECT_EQ(connected.note, "Reads the usage and cost reports only.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("x-api-key"), "sk-ant-admin01-abc");
  EXPECT_EQ(sent[0].header("anthropic-version"), "2026-10-21");
  EXPECT_FALSE(sent[0].header("authorization").has_value());

  fake().reply("GET", kAnthropicHost, kAnthropicMePath, FakeReply::json({{"id", "org_1"}, {"name", 7}}));
  EXPECT_EQ(connector.connect({{"key", "sk-ant-admin01-abc"}}).account, "Anthropic organisation");
}

TEST_F(AnthropicTest, ConnectRefusesUnusableKeysWithoutARequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "Paste an Anthropic Admin API key."},
           {{{"key", "  \r\n"}}, "Paste an Anthropic Admin API key."},
           {{{"key", "sk-ant-api03-abc"}},
            "That is a normal API key, which cannot read usage. Create an Admin API key (it starts with "
            "sk-ant-admin) in the Claude Console."},
           {{{"key", "sk-admin-openai"}},
            "That does not look like an Anthropic Admin API key. They start with sk-ant-admin."},
       }) {
    SCOPED_TRACE(c.message);
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(AnthropicTest, ConnectProbeFailures) {
  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {FakeReply::json({{"type", "error"},
                             {"error", {{"type", "authentication_error"}, {"message", "invalid x-api-key"}}}},
                            401),
            Kind::auth, "Anthropic refused the credentials: invalid x-api-key"},
           {FakeReply::text("", 401), Kind::auth, "Anthropic refused the credentials."},
           {FakeReply::json({{"error", {{"message", "Quota exceeded"}}}}, 403), Kind::rateLimited,
            "Anthropic is rate limiting requests."},
           {FakeReply::rateLimited("5"), Kind::rateLimited, "Anthropic is rate limiting requests."},
           {FakeReply::text("", 529), Kind::provider, "Anthropic answered 529."},
           {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
           {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
           {FakeReply::connectionLost(), Kind::network, "No connection to api.anthropic.com."},
       }) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", kAnthropicHost, kAnthropicMePath, c.reply);
    const MorviError error = thrownError([&] { connector.connect({{"key", "sk-ant-admin01-abc"}}); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
  }
}

TEST_F(AnthropicTest, ProjectsListTheOrganisationThenTheWorkspaces) {
  fake().reply("GET", kAnthropicHost, kAnthropicWorkspacesPath,
               FakeReply::json({{"data", Json::array({{{"id", "wrkspc_a"}, {"name", "Default"}},
                                                      {{"name", "No id"}},
                                                      {{"id", "wrkspc_b"}, {"name", nullptr}}})},
                                {"has_more", true},
                                {"last_id", "wrkspc_b"}}));
  const StringMap domain{{"domain", "anthropic.com"}};
  const Listing listing = listed(connector, context());
  EXPECT_EQ(listing.cutNotes, std::vector<std::string>{"Shows the first 2 workspaces; there are more."});
  EXPECT_EQ(listing.projects,
            (std::vector<RemoteProject>{
                {.externalId = "org", .name = "Acme Labs", .detail = "Whole organisation", .meta = domain},
                {.externalId = "wrkspc_a", .name = "Default", .detail = "Workspace", .meta = domain},
                {.externalId = "wrkspc_b", .name = "wrkspc_b", .detail = "Workspace", .meta = domain}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "limit=100");
  EXPECT_EQ(sent[0].header("x-api-key"), "sk-ant-admin01-abc");
  EXPECT_EQ(sent[0].header("anthropic-version"), "2026-10-21");

  FetchContext unnamed = context();
  unnamed.source.account.clear();
  fake().reply("GET", kAnthropicHost, kAnthropicWorkspacesPath, FakeReply::json({{"data", "none"}}));
  const Listing onlyOrganisation = listed(connector, unnamed);
  ASSERT_EQ(onlyOrganisation.projects.size(), 1u);
  EXPECT_EQ(onlyOrganisation.projects[0].name, "Anthropic");
  EXPECT_TRUE(onlyOrganisation.cutNotes.empty());
}

TEST_F(AnthropicTest, ProjectFailures) {
  fake().reply("GET", kAnthropicHost, kAnthropicWorkspacesPath,
               FakeReply::json({{"error", {{"message", "no"}}}}, 403));
  const MorviError refused = thrownError([&] { connector.listProjects(context()); });
  EXPECT_EQ(refused.kind(), Kind::auth);
  EXPECT_EQ(refused.message(), "Anthropic refused the credentials: no");

  fake().reset();
  FetchContext keyless = context();
  keyless.secrets.clear();
  const MorviError missing = thrownError([&] { connector.listProjects(keyless); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Anthropic key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::anthropic_test
