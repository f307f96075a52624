#include <gtest/gtest.h>

#include "connectors/ai/cursor/cursor_fixture.h"
#include "support/thrown_error.h"

namespace morvi::cursor_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(CursorTest, CatalogDescribesTheTeamMetrics) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "cursor");
  EXPECT_EQ(info.name, "Cursor");
  EXPECT_EQ(connectText(info.connect), "key");
  EXPECT_FALSE(info.realtime);
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 60, .dailyQuota = std::nullopt, .daily = false}));

  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) ids.push_back(metric.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"messages", "agent_requests", "chat_requests", "tabs_accepted",
                                      "lines_accepted", "active_users", "cycle_spend", "on_demand_spend"}));
  EXPECT_EQ(*info.metric("active_users"), (MetricDef{.id = "active_users",
                                                     .name = "Active members",
                                                     .unit = MetricUnit::count,
                                                     .sensitive = false,
                                                     .kinds = {"total", "series"}}));
  EXPECT_EQ(*info.metric("on_demand_spend"), (MetricDef{.id = "on_demand_spend",
                                                        .name = "On-demand spend this cycle",
                                                        .unit = MetricUnit::currency,
                                                        .sensitive = true,
                                                        .kinds = {"total"}}));
  ASSERT_EQ(info.dimensions.size(), 1u);
  EXPECT_EQ(info.dimensions[0],
            (DimensionDef{.id = "members", .name = "By member", .metrics = {"messages", "cycle_spend"}}));
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].id, "key");
  EXPECT_EQ(info.fields[0].label, "Admin API key");
  EXPECT_EQ(info.fields[0].placeholder, "Paste the key");
  EXPECT_TRUE(info.fields[0].secret);
  EXPECT_FALSE(info.fields[0].optional);
  EXPECT_TRUE(
      info.help.starts_with("A team admin creates the key at https://cursor.com/dashboard under API Keys"));
  EXPECT_TRUE(info.help.ends_with("spend covers the current billing cycle."));
}

TEST_F(CursorTest, OneTeamProjectWithoutARequest) {
  const auto projects = connector.listProjects(context());
  EXPECT_EQ(projects, (std::vector<RemoteProject>{{.externalId = "team",
                                                   .name = "Cursor team",
                                                   .detail = "Whole team",
                                                   .meta = {{"domain", "cursor.com"}}}}));
  EXPECT_EQ(connector.dashboardURL(ProjectRecord{}, SourceRecord{}), "https://cursor.com/dashboard");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(CursorTest, ConnectProbesTheTrimmedKeyAndCountsCurrentMembers) {
  struct Case {
    Json members;
    std::string note;
  };
  const std::vector<Case> cases{
      {Json::array({{{"email", "a@x.io"}}}), "Key works: 1 team member."},
      {Json::array(), "Key works: 0 team members."},
      {Json::array({{{"isRemoved", false}}, {{"isRemoved", true}}, {{"isRemoved", "yes"}}, Json::object()}),
       "Key works: 3 team members."},
      {Json::array({{{"isRemoved", true}}, {{"email", "b@x.io"}}}), "Key works: 1 team member."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kCursorHost, "/teams/members", FakeReply::json({{"teamMembers", c.members}}));
    const Connected connected = connector.connect({{"key", " \n crsr_key\t\r\n"}});
    EXPECT_EQ(connected.note, c.note) << c.members.dump();
    EXPECT_EQ(connected.account, "Cursor team");
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "crsr_key"}}));
    EXPECT_TRUE(connected.meta.empty());
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("Authorization"), "Basic Y3Jzcl9rZXk6");  // "crsr_key:"
  }
}

TEST_F(CursorTest, ConnectWithoutAKeySendsNothing) {
  for (const StringMap& fields : {StringMap{}, StringMap{{"key", ""}}, StringMap{{"key", " \n\u00a0\t"}}}) {
    const MorviError error = thrownError([&] { connector.connect(fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), "Paste a Cursor Admin API key.");
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(CursorTest, ConnectMapsEveryFailureOfTheProbe) {
  expectConnectFailures(
      connector, kCursorHost, "/teams/members", {{"key", "crsr_key"}},
      {
          {FakeReply::json({{"error", "Invalid API key"}}, 401), Kind::auth,
           "Cursor refused the credentials: Invalid API key"},
          {FakeReply::text("", 401), Kind::auth, "Cursor refused the credentials."},
          {FakeReply::rateLimited("30"), Kind::rateLimited, "Cursor is rate limiting requests.", 30},
          {FakeReply::rateLimited("soon"), Kind::rateLimited, "Cursor is rate limiting requests."},
          {FakeReply::json({{"message", "Monthly QUOTA reached"}}, 403), Kind::rateLimited,
           "Cursor is rate limiting requests."},
          {FakeReply::json({{"message", "Not an admin"}}, 403), Kind::auth,
           "Cursor refused the credentials: Not an admin"},
          {FakeReply::json({{"message", "rate_limit hit"}}, 400), Kind::rateLimited,
           "Cursor is rate limiting requests."},
          {FakeReply::text("oops", 500), Kind::provider, "Cursor answered 500."},
          {FakeReply::text("<html>", 200), Kind::provider, "The provider sent a reply that is not JSON."},
          {FakeReply::json(Json::array(), 200), Kind::provider, "The provider sent an unexpected reply."},
          {FakeReply::connectionLost(), Kind::network, "No connection to api.cursor.com."},
      });
}

}  // namespace morvi::cursor_test
