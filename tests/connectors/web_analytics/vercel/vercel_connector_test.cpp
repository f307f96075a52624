/*
 * Checks how the Vercel connector turns a token into an account and a list of projects, and how it
 * builds dashboard links. The helpers build the JSON that Vercel would send; a fake server hands
 * it out by method, host and path, and records what was asked, so tests can check both results and
 * outgoing queries. Replies queued for one path are used in the order they were added, so that
 * order must match the connector's own: teams first, then each team's projects page by page.
 */
#include "connectors/web_analytics/vercel/vercel_connector.h"

#include <gtest/gtest.h>

#include "support/analytics_connector_test.h"

namespace morvi::vercel_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.vercel.com";
constexpr const char* kUser = "/v2/user";
constexpr const char* kTeams = "/v2/teams";
constexpr const char* kProjects = "/v9/projects";

Json team(const std::string& id, const std::string& slug, const std::string& name) {
  return {{"id", id}, {"slug", slug}, {"name", name}};
}

// A project counts as having Web Analytics when "webAnalytics" holds an object; tests set it to
// null or erase it to get the "not enabled" detail.
Json vercelProject(const std::string& id, const std::string& name, Json aliases = Json::array()) {
  return {{"id", id},
          {"name", name},
          {"webAnalytics", {{"id", "wa"}}},
          {"targets", {{"production", {{"alias", std::move(aliases)}}}}}};
}

// A null `next` leaves "pagination" out altogether, which is how a last page looks and ends the
// paging for that team.
Json page(Json projects, Json next = nullptr) {
  Json reply{{"projects", std::move(projects)}};
  if (!next.is_null()) reply["pagination"] = {{"next", std::move(next)}};
  return reply;
}

class VercelConnectorTest : public AnalyticsConnectorTest {
 protected:
  VercelConnectorTest() : AnalyticsConnectorTest("src-v", Provider::vercel, {{"token", "t1"}}, "proj-1") {}

  VercelConnector connector;
};

// The token is trimmed before use: one of only whitespace fails as invalid before a request goes
// out, and "  tok\n" is both sent and stored as "tok".
TEST_F(VercelConnectorTest, ConnectNamesTheAccountAndCountsTeams) {
  const MorviError blank = thrownError([&] { connector.connect({{"token", " \r\n "}}); });
  EXPECT_EQ(blank.kind(), Kind::invalid);
  EXPECT_EQ(blank.message(), "Paste a Vercel access token.");
  EXPECT_TRUE(fake().requests().empty());

  // `teams` is a whole FakeReply, not just JSON, so that a case can give it an error status or a
  // body that isn't JSON.
  struct Case {
    Json user;
    FakeReply teams;
    std::string account;
    std::string note;
  };
  // The account name falls back from a text username to the email and then to "Vercel", so the
  // number 5 as a username gives the email. A teams request that fails or can't be parsed doesn't
  // fail the connection; it only counts as 0 teams.
  const std::vector<Case> cases{
      {{{"user", {{"username", "ann"}, {"email", "ann@example.com"}}}},
       FakeReply::json({{"teams", {team("t1", "a", "A"), team("t2", "b", "B"), team("t3", "c", "C")}}}),
       "ann",
       "Token works. 3 teams visible."},
      {{{"user", {{"username", 5}, {"email", "ann@example.com"}}}},
       FakeReply::json({{"teams", {team("t", "a", "A")}}}),
       "ann@example.com",
       "Token works. 1 team visible."},
      {{{"user", "ann"}},
       FakeReply::json({{"error", {{"message", "forbidden"}}}}, 403),
       "Vercel",
       "Token works. 0 teams visible."},
      {Json::object(), FakeReply::text("<html>"), "Vercel", "Token works. 0 teams visible."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, kUser, FakeReply::json(c.user));
    fake().reply("GET", kHost, kTeams, c.teams);
    const Connected connected = connector.connect({{"token", "  tok\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"token", "tok"}}));
    EXPECT_TRUE(connected.meta.empty());
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(sent[1].query, "limit=50");
  }

  // Unlike the teams request, a failing user request fails the connection. A JSON array is refused
  // as unexpected, though the empty object above passes.
  const std::vector<ExpectedError> failures{
      {FakeReply::json({{"error", {{"message", "Not authorized"}}}}, 401), Kind::auth,
       "Vercel refused the credentials: Not authorized"},
      {FakeReply::rateLimited("9"), Kind::rateLimited, "Vercel is rate limiting requests.", 9},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
  };
  expectConnectFailures(connector, kHost, kUser, {{"token", "tok"}}, failures);
}

TEST_F(VercelConnectorTest, ListsEveryTeamsProjectsSortedByName) {
  // The entry without an id can't be asked for projects and is skipped. "team_2" has no slug or
  // name, which become empty text in its projects' meta and detail.
  fake().reply(
      "GET", kHost, kTeams,
      FakeReply::json({{"teams", {team("team_1", "one", "One"), {{"slug", "noid"}}, {{"id", "team_2"}}}}}));
  Json disabled = vercelProject("p3", "alpha", {"alpha.vercel.app", "localhost", "alpha.example.com"});
  disabled["webAnalytics"] = nullptr;
  // The project without a name is dropped. The marker comes as text with a fraction, and the next
  // request carries it cut to whole milliseconds: until=1700000000123.
  fake().reply("GET", kHost, kProjects,
               FakeReply::json(page({vercelProject("p1", "beta", {"beta.vercel.app", "www.beta.example"}),
                                     vercelProject("p2", "Alpha", {"alpha-git.vercel.app"}),
                                     {{"id", "nameless"}}},
                                    "1700000000123.9")));
  fake().reply("GET", kHost, kProjects, FakeReply::json(page({disabled})));
  // A missing "webAnalytics" must read the same as the null one above.
  Json unnamedTeamProject = vercelProject("p4", "gamma");
  unnamedTeamProject.erase("webAnalytics");
  fake().reply("GET", kHost, kProjects,
               FakeReply::json(page({unnamedTeamProject, vercelProject("p5", "Delta")})));

  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 5u);
  std::vector<std::string> names;
  for (const auto& p : projects) names.push_back(p.name);
  // Sorting ignores case: by plain bytes, "Delta" would come before "alpha".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "Delta", "gamma"}));

  EXPECT_EQ(projects[0].externalId, "p2");
  EXPECT_EQ(projects[0].detail, "One");
  // "team" in meta keeps the slug, which dashboard links are built from, while the detail shows
  // the team's display name.
  EXPECT_EQ(projects[0].meta, (StringMap{{"teamId", "team_1"}, {"name", "Alpha"}, {"team", "one"}}));
  EXPECT_EQ(projects[1].detail, "One \u00b7 Web Analytics not enabled");
  EXPECT_FALSE(projects[1].meta.contains("domain"));  // the first other alias names no host
  EXPECT_EQ(projects[2].meta.at("domain"), "www.beta.example");
  EXPECT_EQ(projects[3].detail, "");
  EXPECT_EQ(projects[3].meta, (StringMap{{"teamId", "team_2"}, {"name", "Delta"}, {"team", ""}}));
  EXPECT_EQ(projects[4].detail, " \u00b7 Web Analytics not enabled");

  const auto sent = fake().requests();
  // One request for teams, two pages for team_1 and one for team_2.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].query, "limit=50");
  EXPECT_EQ(sent[1].query, "teamId=team_1&limit=100");
  EXPECT_EQ(sent[2].query, "teamId=team_1&limit=100&until=1700000000123");
  EXPECT_EQ(sent[3].query, "teamId=team_2&limit=100");
  EXPECT_EQ(sent[3].header("authorization"), "Bearer t1");
}

TEST_F(VercelConnectorTest, PagingStopsAtTenPagesOrAMarkerThatCannotBeSentBack) {
  struct Case {
    Json next;
    size_t pages;
  };
  // "NaN" and "inf" can parse as numbers but aren't finite, and 1e300 and -1e19 don't fit a 64-bit
  // integer, so paging ends after the first page. With 42 every page offers another marker, and
  // only the limit of ten ends the loop.
  const std::vector<Case> cases{
      {"NaN", 1}, {"inf", 1}, {1e300, 1}, {-1e19, 1}, {"soon", 1}, {Json::array({1}), 1}, {42, 10},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, kTeams, FakeReply::json({{"teams", {team("team_1", "one", "One")}}}));
    // A marker that can be sent back is each page's own, as are its projects.
    fake().replyEachPage("GET", kHost, kProjects, [next = c.next](int answered) {
      const std::string id = "p" + std::to_string(answered);
      return FakeReply::json(
          page({vercelProject(id, id)}, next.is_number_integer() ? Json(next.get<int>() + answered) : next));
    });
    // Each page holds one project with its own id, so the size of the list equals the pages read;
    // the extra request below is the one for teams.
    EXPECT_EQ(connector.listProjects(context()).size(), c.pages) << c.next.dump();
    EXPECT_EQ(fake().requests().size(), c.pages + 1) << c.next.dump();
  }
}

// An error on the second page throws away the project already read from the first, so a caller
// never takes a partial list for a full one. A teams reply without "teams" is no error and gives
// an empty list.
TEST_F(VercelConnectorTest, ListingFailuresDropEverything) {
  fake().reply("GET", kHost, kTeams, FakeReply::json({{"teams", {team("team_1", "one", "One")}}}));
  fake().reply("GET", kHost, kProjects, FakeReply::json(page({vercelProject("p1", "a")}, 5)));
  fake().reply("GET", kHost, kProjects, FakeReply::json({{"error", {{"message", "boom"}}}}, 500));
  const MorviError failed = thrownError([&] { connector.listProjects(context()); });
  EXPECT_EQ(failed.kind(), Kind::provider);
  EXPECT_EQ(failed.message(), "Vercel answered 500: boom");

  fake().reset();
  fake().reply("GET", kHost, kTeams, FakeReply::json(Json::object()));
  EXPECT_TRUE(connector.listProjects(context()).empty());

  FetchContext keyless = context();
  // A token missing from a stored source is an auth error, whereas a blank one typed into connect
  // is invalid.
  keyless.secrets.clear();
  const MorviError missing = thrownError([&] { connector.listProjects(keyless); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Vercel token is missing.");
}

// Without a team and name in meta the link falls back to the general dashboard; otherwise both
// become path segments, with the space in "web site" escaped as %20.
TEST_F(VercelConnectorTest, DashboardLinks) {
  ProjectRecord record = AnalyticsConnectorTest::project("p1");
  EXPECT_EQ(connector.dashboardURL(record, SourceRecord{}), "https://vercel.com/dashboard");
  record.meta = {{"team", "acme"}, {"name", "web site"}};
  EXPECT_EQ(connector.dashboardURL(record, SourceRecord{}), "https://vercel.com/acme/web%20site/analytics");
  record.meta = {{"team", ""}, {"name", "site"}};
  EXPECT_EQ(connector.dashboardURL(record, SourceRecord{}), "https://vercel.com//site/analytics");
}

}  // namespace morvi::vercel_test
