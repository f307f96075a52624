#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/ai/openai/openai_fixture.h"
#include "support/thrown_error.h"

namespace morvi::openai_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(OpenAITest, CatalogDescribesTheOrganisationReports) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "openai");
  EXPECT_EQ(info.name, "OpenAI API");
  EXPECT_EQ(connectText(info.connect), "key");
  EXPECT_EQ(info.blurb,
            "API tokens, requests and cost by day, by model, for the organisation or one project");
  std::vector<std::string> ids;
  for (const auto& metric : info.metrics) {
    ids.push_back(metric.id);
    EXPECT_EQ(metric.kinds, (std::vector<std::string>{"total", "series"}));
    EXPECT_EQ(metric.sensitive, metric.id == "cost");
    EXPECT_FALSE(metric.lowerIsBetter);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"tokens", "cost", "tokens_in", "tokens_out", "tokens_cache",
                                           "messages"}));
  EXPECT_EQ(info.metric("tokens_cache")->name, "Cached input tokens");
  EXPECT_EQ(info.metric("messages")->name, "Requests");
  EXPECT_EQ(info.metric("messages")->unit, MetricUnit::count);
  EXPECT_EQ(info.metric("cost")->unit, MetricUnit::currency);
  ASSERT_EQ(info.dimensions.size(), 2u);
  EXPECT_EQ(info.dimensions[0],
            (DimensionDef{.id = "models", .name = "By model", .metrics = {"tokens", "messages"}}));
  EXPECT_EQ(info.dimensions[1],
            (DimensionDef{.id = "line_items", .name = "Cost by line item", .metrics = {"cost"}}));
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].id, "key");
  EXPECT_EQ(info.fields[0].label, "Admin key");
  EXPECT_EQ(info.fields[0].placeholder, "sk-admin-...");
  EXPECT_TRUE(info.fields[0].secret);
  EXPECT_FALSE(info.fields[0].optional);
  EXPECT_TRUE(info.help.starts_with(
      "An organisation owner creates an Admin key at "
      "platform.openai.com/settings/organization/admin-keys. A project or user API key"));
  EXPECT_FALSE(info.realtime);
  EXPECT_EQ(info.realtime, info.anyMetricIsRealtime());
  EXPECT_EQ(connector.dashboardURL(project(), SourceRecord{}), "https://platform.openai.com/usage");
}

TEST_F(OpenAITest, ConnectProbesAndKeepsTheTrimmedKey) {
  fake().reply("GET", kOpenAIHost, kOpenAIProjectsPath, FakeReply::json({{"data", Json::array()}}));
  const Connected connected = connector.connect({{"key", "  sk-admin-abc\r\n"}});
  EXPECT_EQ(connected.account, "OpenAI organisation");
  EXPECT_EQ(connected.secrets, (StringMap{{"key", "sk-admin-abc"}}));
  EXPECT_TRUE(connected.meta.empty());
  EXPECT_EQ(connected.note, "Reads usage, costs and the project list only.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "limit=1");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-admin-abc");
}

TEST_F(OpenAITest, ConnectRefusesUnusableKeysWithoutARequest) {
  const std::string projectKey =
      "That is a project API key, which cannot read organisation usage. Create an Admin key under "
      "Organization "
      "settings, Admin keys.";
  struct Case {
    StringMap fields;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{{}, "Paste an OpenAI Admin key."},
                                         {{{"key", " \n\t"}}, "Paste an OpenAI Admin key."},
                                         {{{"key", "sk-proj-abc"}}, projectKey},
                                         {{{"key", " sk-svcacct-abc"}}, projectKey}}) {
    SCOPED_TRACE(c.message);
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(OpenAITest, ConnectProbeFailures) {
  const std::string refused =
      "OpenAI refused this key. Organisation usage needs an Admin key, not a normal API key.";
  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {FakeReply::json({{"error", {{"message", "Incorrect API key"}}}}, 401), Kind::auth, refused},
           {FakeReply::json({{"error", {{"message", "Missing scope"}}}}, 403), Kind::auth, refused},
           {FakeReply::json({{"error", {{"message", "insufficient_quota"}}}}, 403), Kind::rateLimited,
            "OpenAI is rate limiting requests."},
           {FakeReply::rateLimited("12"), Kind::rateLimited, "OpenAI is rate limiting requests."},
           {FakeReply::text("", 502), Kind::provider, "OpenAI answered 502."},
           {FakeReply::connectionLost(), Kind::network, "No connection to api.openai.com."},
       }) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", kOpenAIHost, kOpenAIProjectsPath, c.reply);
    const MorviError error = thrownError([&] { connector.connect({{"key", "sk-admin-abc"}}); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
  }
}

TEST_F(OpenAITest, ProjectsListTheOrganisationThenTheFirstReply) {
  fake().reply(
      "GET", kOpenAIHost, kOpenAIProjectsPath,
      FakeReply::json({{"data", Json::array({{{"id", "proj_a"}, {"name", "Alpha"}, {"status", "archived"}},
                                             {{"id", 42}, {"name", "Not an id"}},
                                             {{"id", "proj_b"}}})},
                       {"has_more", true},
                       {"last_id", "proj_b"}}));
  const Listing listing = listed(connector, context());
  EXPECT_EQ(listing.cutNotes, std::vector<std::string>{"Shows the first 2 projects; there are more."});
  const auto& projects = listing.projects;
  const StringMap domain{{"domain", "openai.com"}};
  EXPECT_EQ(projects,
            (std::vector<RemoteProject>{
                {.externalId = "org", .name = "OpenAI", .detail = "Whole organisation", .meta = domain},
                {.externalId = "proj_a", .name = "Alpha", .detail = "Project", .meta = domain},
                {.externalId = "proj_b", .name = "proj_b", .detail = "Project", .meta = domain}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "limit=100");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-admin-abc");
}

TEST_F(OpenAITest, ProjectsOfAnEmptyOrMisshapenReplyAndFailures) {
  for (const Json& body : {Json{{"data", Json::array()}}, Json{{"object", "list"}}, Json{{"data", "none"}}}) {
    fake().reset();
    fake().reply("GET", kOpenAIHost, kOpenAIProjectsPath, FakeReply::json(body));
    const Listing listing = listed(connector, context());
    ASSERT_EQ(listing.projects.size(), 1u);
    EXPECT_EQ(listing.projects[0].externalId, "org");
    EXPECT_TRUE(listing.cutNotes.empty());
  }

  fake().reset();
  fake().reply("GET", kOpenAIHost, kOpenAIProjectsPath, FakeReply::text("<html>"));
  EXPECT_EQ(thrownError([&] { connector.listProjects(context()); }).message(),
            "The provider sent a reply that is not JSON.");
  fake().reply("GET", kOpenAIHost, kOpenAIProjectsPath, FakeReply::json(Json::array()));
  EXPECT_EQ(thrownError([&] { connector.listProjects(context()); }).message(),
            "The provider sent an unexpected reply.");
  fake().reply("GET", kOpenAIHost, kOpenAIProjectsPath,
               FakeReply::json({{"error", {{"message", "bad key"}}}}, 401));
  const MorviError refused = thrownError([&] { connector.listProjects(context()); });
  EXPECT_EQ(refused.kind(), Kind::auth);
  EXPECT_EQ(refused.message(), "OpenAI refused the credentials: bad key");

  fake().reset();
  FetchContext keyless = context();
  keyless.secrets.clear();
  const MorviError missing = thrownError([&] { connector.listProjects(keyless); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The OpenAI key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::openai_test
