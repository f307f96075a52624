#include "connectors/ops/supabase/supabase_connector.h"

#include <gtest/gtest.h>

#include "connectors/ops/ops_connector_test.h"
#include "connectors/ops/supabase/supabase_api.h"

namespace morvi::supabase_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.supabase.com";
constexpr const char* kProjects = "/v1/projects";
constexpr const char* kBase = "https://api.supabase.com/v1/projects/abc123";

class SupabaseConnectorTest : public OpsConnectorTest {
 protected:
  SupabaseConnectorTest() : OpsConnectorTest("src-sb", Provider::supabase, {{"token", "sbp_token"}}, "p") {}

  SupabaseConnector connector;
};

TEST_F(SupabaseConnectorTest, ConnectRefusesProjectKeysUnasked) {
  const std::string projectKey =
      "That is a project API key, which reads your data itself. Paste an account access token from Account, "
      "Access tokens instead.";
  const std::pair<StringMap, std::string> cases[] = {
      {{}, "Paste a Supabase access token."},
      {{{"token", " \t\n"}}, "Paste a Supabase access token."},
      {{{"token", "eyJhbGciOiJIUzI1NiJ9.e30.x"}}, projectKey},
      {{{"token", " sb_secret_abc"}}, projectKey},
      {{{"token", "sb_publishable_abc"}}, projectKey},
  };
  for (const auto& [fields, message] : cases) {
    expectError(thrownError([&] { connector.connect(fields); }), {{}, Kind::invalid, message});
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SupabaseConnectorTest, ConnectNamesTheOneOrganisation) {
  struct Case {
    Json reply;
    std::string account;
    std::string note;
  };
  const Json acme{{"ref", "a"}, {"organization_slug", "acme"}};
  const Case cases[] = {
      {Json::array({acme, acme, acme}), "Supabase (acme)", "Token reads 3 projects."},
      {Json::array({acme}), "Supabase (acme)", "Token reads 1 project."},
      {Json::array({acme, {{"organization_slug", "other"}}}), "Supabase", "Token reads 2 projects."},
      {Json::array({{{"ref", "a"}}}), "Supabase", "Token reads 1 project."},
      {Json::array(), "Supabase", "Token reads 0 projects."},
      {Json::object(), "Supabase", "Token reads 0 projects."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, kProjects, FakeReply::json(c.reply));
    const Connected connected = connector.connect({{"token", " sbp_xeyJ\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"token", "sbp_xeyJ"}}));
    EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer sbp_xeyJ");
  }
  expectConnectFailures(
      connector, kHost, kProjects, {{"token", "sbp_x"}},
      {{FakeReply::json({{"message", "Unauthorized"}}, 401), Kind::auth,
        "Supabase refused the credentials: Unauthorized"},
       {FakeReply::text("nope", 401), Kind::auth, "Supabase refused the credentials."},
       {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."}});
}

TEST_F(SupabaseConnectorTest, ProjectsAreListedByRefOrId) {
  fake().reply(
      "GET", kHost, kProjects,
      FakeReply::json(Json::array({{{"ref", "abc"}, {"id", "x"}, {"name", "Shop"}, {"region", "eu-west-1"}},
                                   {{"id", "def"}, {"name", "Blog"}},
                                   {{"ref", "ghi"}},
                                   {{"ref", 5}, {"id", 6}, {"name", "Numbers"}},
                                   {{"name", "Nothing"}}})));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{
                {"abc", "Shop", "eu-west-1", {}}, {"def", "Blog", "", {}}, {"ghi", "ghi", "", {}}}));
  FetchContext noToken = at();
  noToken.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(noToken); }),
              {{}, Kind::auth, "The Supabase token is missing."});
  EXPECT_EQ(connector.dashboardURL(project("abc123"), {}), "https://supabase.com/dashboard/project/abc123");
}

TEST_F(SupabaseConnectorTest, ReadersCheckOnlyTheShape) {
  const std::string usage = "/v1/projects/abc123/analytics/endpoints/usage.api-counts";
  const std::string health = "/v1/projects/abc123/health";
  const std::string disk = "/v1/projects/abc123/config/disk/util";
  for (const Json& reply :
       {Json{{"result", Json::array()}}, Json{{"other", 1}}, Json{{"result", {{"a", 1}}}}}) {
    fake().reply("GET", kHost, usage, FakeReply::json(reply));
    EXPECT_TRUE(supabase::usageCounts(kBase, "t").empty());
  }
  fake().reply("GET", kHost, usage, FakeReply::json({{"result", Json::array({{{"timestamp", "x"}}})}}));
  EXPECT_EQ(supabase::usageCounts(kBase, "t").size(), 1u);
  for (const Json& reply : {Json{{"a", 1}}, Json::array({{{"name", "db"}}, "text"})}) {
    fake().reply("GET", kHost, health, FakeReply::json(reply));
    EXPECT_TRUE(supabase::serviceHealth(kBase, "t").empty());
  }
  fake().reply("GET", kHost, disk, FakeReply::json({{"other", 1}}));
  EXPECT_EQ(supabase::diskUtil(kBase, "t"), Json::object());

  const auto sent = fake().requests();
  EXPECT_EQ(sent[0].query, "interval=7day");
  EXPECT_EQ(sent[4].query,
            "services=auth&services=db&services=pooler&services=realtime&services=rest&services=storage");
  EXPECT_EQ(sent[4].header("authorization"), "Bearer t");
  EXPECT_EQ(sent[6].query, "");

  const std::function<void()> readers[] = {[] { supabase::usageCounts(kBase, "t"); },
                                           [] { supabase::serviceHealth(kBase, "t"); },
                                           [] { supabase::diskUtil(kBase, "t"); }};
  const std::string paths[] = {usage, health, disk};
  for (int i = 0; i < 3; ++i) {
    fake().reply("GET", kHost, paths[i], FakeReply::text("<html>"));
    expectError(thrownError(readers[i]), {{}, Kind::provider, "The provider sent a reply that is not JSON."});
  }
  for (int i : {0, 2}) {
    fake().reply("GET", kHost, paths[i], FakeReply::json(i == 0 ? Json::array() : Json(12)));
    expectError(thrownError(readers[i]), {{}, Kind::provider, "The provider sent an unexpected reply."});
  }
}

TEST_F(SupabaseConnectorTest, FailureStatusesMapAsEverywhere) {
  const Json quota{{"message", "Project QUOTA exceeded"}};
  const std::vector<ExpectedError> cases{
      {FakeReply::rateLimited("30"), Kind::rateLimited, "Supabase is rate limiting requests.", 30},
      {FakeReply::rateLimited("soon"), Kind::rateLimited, "Supabase is rate limiting requests."},
      {FakeReply::json(quota, 403), Kind::rateLimited, "Supabase is rate limiting requests."},
      {FakeReply::json(quota, 401), Kind::auth, "Supabase refused the credentials: Project QUOTA exceeded"},
      {FakeReply::json(quota, 400), Kind::provider, "Supabase answered 400: Project QUOTA exceeded"},
      {FakeReply::text("", 500), Kind::provider, "Supabase answered 500."},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, "/v1/projects/abc123/config/disk/util", c.reply);
    expectError(thrownError([] { supabase::diskUtil(kBase, "t"); }), c);
  }
}

TEST_F(SupabaseConnectorTest, UsageQueriesAndServiceRows) {
  const std::pair<Query, bool> cases[] = {
      {query("rest_requests", QueryKind::total), true},
      {query("api_requests", QueryKind::series), true},
      {query("api_requests", QueryKind::list, "7d", "services"), true},
      {query("rest_requests", QueryKind::list, "7d", "services"), false},
      {query("api_requests", QueryKind::list), false},
      {query("api_requests", QueryKind::realtime), false},
      {query("services_unhealthy", QueryKind::total), false},
      {query("disk_used", QueryKind::total), false},
  };
  for (const auto& [q, needs] : cases) EXPECT_EQ(supabase::needsUsage(q), needs) << q.key();

  const std::map<std::string, DayMap> byService{
      {"rest_requests", {{utcCalendar().key(-1), 5}, {utcCalendar().key(-9), 7}}}};
  const DayWindow week{utcCalendar().day(-6), utcCalendar().day(1), utcCalendar().day(-13),
                       utcCalendar().day(-6), 7};
  EXPECT_EQ(supabase::serviceRow(supabase::services[0], byService, week),
            (Row{.label = "Database API", .value = 5}));
  EXPECT_EQ(supabase::serviceRow(supabase::services[2], byService, week),
            (Row{.label = "Storage", .value = 0}));
}

}  // namespace morvi::supabase_test
