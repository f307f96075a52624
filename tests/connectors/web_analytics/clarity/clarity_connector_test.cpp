/*
 * Checks the Clarity connector from connecting to reading its figures. Connecting sends one export
 * request as a probe, and its reply is kept among the secrets together with the time it arrived.
 * clarity::parse turns the blocks of such a reply into named values and ranked lists and is tested
 * directly, without requests. Listing projects needs no request either, since the one project is
 * built from the stored source.
 */
#include "connectors/web_analytics/clarity/clarity_connector.h"

#include <gtest/gtest.h>

#include "connectors/web_analytics/clarity/clarity_reply.h"
#include "core/engine/clock.h"
#include "core/support/numbers.h"
#include "support/analytics_connector_test.h"

namespace morvi::clarity_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "www.clarity.ms";
constexpr const char* kPath = "/export-data/api/v1/project-live-insights";

// Builds one named block of an export reply; the information is normally an array of entries, and
// an empty array stands for a block without data.
Json block(const std::string& name, Json information) {
  return {{"metricName", name}, {"information", std::move(information)}};
}

class ClarityConnectorTest : public AnalyticsConnectorTest {
 protected:
  ClarityConnectorTest() : AnalyticsConnectorTest("src-c", Provider::clarity, {{"token", "t1"}}, "proj-1") {}

  ClarityConnector connector;
};

// A blank token is refused before a request goes out, even when a name is given.
TEST_F(ClarityConnectorTest, ConnectKeepsTheProbesReplyAndWhenItCame) {
  const MorviError blank = thrownError([&] { connector.connect({{"name", "Site"}, {"token", " \n "}}); });
  EXPECT_EQ(blank.kind(), Kind::invalid);
  EXPECT_EQ(blank.message(), "Paste the API token from Clarity.");
  EXPECT_TRUE(fake().requests().empty());

  const Json reply = Json::array({block("Traffic", {{{"totalSessionCount", "12"}}})});
  // The name loses blanks and tabs at its ends but keeps line breaks, and a name with nothing left
  // falls back to "Clarity project". The token is trimmed further: its trailing line break goes as
  // well.
  const std::vector<std::tuple<std::string, Json, std::string>> cases{
      {" \tMy shop \t", reply, "My shop"},
      {"  ", Json::array(), "Clarity project"},
      {"\nShop\n", Json::array(), "\nShop\n"},
  };
  for (const auto& [name, body, account] : cases) {
    fake().reset();
    fake().reply("GET", kHost, kPath, FakeReply::json(body));
    // Connecting reads the real clock, so no exact time can be expected. The readings before and
    // after the call bracket the stored one.
    const double before = systemClock()();
    const Connected connected = connector.connect({{"name", name}, {"token", "  tok\n"}});
    const double after = systemClock()();
    EXPECT_EQ(connected.account, account);
    EXPECT_EQ(connected.note, "Token works. Clarity data refreshes four times a day.");
    EXPECT_TRUE(connected.meta.empty());
    EXPECT_EQ(connected.secrets.at("token"), "tok");
    // Compared as parsed JSON, so spacing or key order in the stored text does not matter.
    EXPECT_EQ(JsonCodec::parse(connected.secrets.at("first")), body);
    // Secrets are text, so the time is parsed back. It must be stored with enough digits not to
    // round outside the two readings.
    const auto at = Numbers::parseDoubleC(connected.secrets.at("firstAt"));
    ASSERT_TRUE(at.has_value());
    EXPECT_GE(*at, before);
    EXPECT_LE(*at, after);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "numOfDays=1");
    // The token travels in the header and not in the query, unlike the key of the Bing connector.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
  }
}

TEST_F(ClarityConnectorTest, ExportFailuresAreClaritys) {
  // The 120 is the wait taken from the rate-limited reply. A refusal adds the message from the
  // body to its text. Broken JSON and valid JSON of the wrong form give different errors: an
  // object instead of an array, or an array holding a number, is an unexpected reply.
  const std::vector<ExpectedError> cases{
      {FakeReply::rateLimited("120"), Kind::rateLimited, "Clarity is rate limiting requests.", 120},
      {FakeReply::json({{"message", "Unauthorized"}}, 401), Kind::auth,
       "Clarity refused the credentials: Unauthorized"},
      {FakeReply::text("", 500), Kind::provider, "Clarity answered 500."},
      {FakeReply::text("{oops"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::connectionLost(), Kind::network, "No connection to www.clarity.ms."},
      {FakeReply::json(Json::object()), Kind::provider, "Clarity sent an unexpected reply."},
      {FakeReply::json(Json::array({1})), Kind::provider, "Clarity sent an unexpected reply."},
  };
  expectConnectFailures(connector, kHost, kPath, {{"token", "tok"}}, cases);
}

TEST_F(ClarityConnectorTest, ReadsTheFirstBlockOfEachName) {
  Json pages = Json::array();
  for (int i = 0; i < 13; ++i) {
    pages.push_back({{"url", "https://shop.example/p" + std::to_string(i)}, {"visitsCount", 20 - i}});
  }
  // The count is text here and ties with /p1 at 19. An address without a path gets the label "/".
  pages.push_back({{"url", "https://shop.example"}, {"visitsCount", "19"}});
  pages.push_back({{"url", "not an address"}, {"visitsCount", 30}});
  // A page without an address is dropped; otherwise its 99 visits would put it first.
  pages.push_back({{"visitsCount", 99}});
  // A block whose name is not text is skipped, and so is a repeated name: neither the second
  // Traffic with 999 sessions nor the second Country with Spain changes the result.
  const std::vector<Json> blocks{
      {{"metricName", 5}, {"information", {{{"totalSessionCount", 1}}}}},
      block("Traffic", {{{"totalSessionCount", 50}, {"pagesPerSessionPercentage", "2.5"}}}),
      block("Traffic", {{{"totalSessionCount", 999}}}),
      block("ScrollDepth", Json::array()),
      block("EngagementTime", {{{"activeTime", "soon"}}}),
      block("DeadClickCount", {{{"sessionsWithMetricPercentage", 1.5}}}),
      block("PopularPages", pages),
      block("Country", {{{"name", "Germany"}, {"sessionsCount", 7}}, {{"name", "France"}}}),
      block("Country", {{{"name", "Spain"}, {"sessionsCount", 70}}}),
      block("ReferrerUrl", {{{"name", "https://www.google.com/search?q=x"}, {"sessionsCount", 4}},
                            {{"name", ""}, {"sessionsCount", 4}},
                            {{"name", "newsletter"}, {"sessionsCount", 1}}}),
  };
  const clarity::Figures figures = clarity::parse(blocks);
  // A block with an entry gives its figures even if one is absent or unreadable, which then counts
  // as 0: users is missing and "soon" is not a number. ScrollDepth has no entry at all, so it gets
  // no value.
  EXPECT_EQ(figures.values, (std::map<std::string, double>{{"sessions", 50},
                                                           {"users", 0},
                                                           {"pages_per_session", 2.5},
                                                           {"active_time", 0},
                                                           {"dead_clicks", 1.5}}));
  const auto& top = figures.lists.at("pages");
  // Fifteen usable pages are cut to twelve after sorting, which leaves out the least visited ones.
  ASSERT_EQ(top.size(), 12u);
  EXPECT_EQ(top[0], (Row{.label = "not an address", .value = 30}));
  EXPECT_EQ(top[1], (Row{.label = "/p0", .value = 20}));
  EXPECT_EQ(top[2], (Row{.label = "/p1", .value = 19}));
  // Equal counts keep the order of the reply, so /p1 stays ahead of the later "/".
  EXPECT_EQ(top[3], (Row{.label = "/", .value = 19}));
  EXPECT_EQ(figures.lists.at("countries"),
            (std::vector<Row>{{.label = "Germany", .value = 7}, {.label = "France", .value = 0}}));
  // A referrer address is shortened to its host, an empty name becomes "Direct", and other text is
  // kept as it is.
  EXPECT_EQ(figures.lists.at("sources"), (std::vector<Row>{{.label = "www.google.com", .value = 4},
                                                           {.label = "Direct", .value = 4},
                                                           {.label = "newsletter", .value = 1}}));

  const clarity::Figures nothing = clarity::parse({block("Traffic", Json::array())});
  EXPECT_TRUE(nothing.values.empty());
  // The three lists exist even without data, so looking one up by name still works.
  EXPECT_EQ(nothing.lists.size(), 3u);
  for (const auto& [id, rows] : nothing.lists) EXPECT_TRUE(rows.empty()) << id;
}

TEST_F(ClarityConnectorTest, TrafficFiguresUnderThePublishedNames) {
  // The Traffic block of the sample reply in
  // https://learn.microsoft.com/en-us/clarity/setup-and-installation/clarity-data-export-api
  const Json published = {{"totalSessionCount", "9554"},
                          {"totalBotSessionCount", "8369"},
                          {"distantUserCount", "189733"},
                          {"PagesPerSessionPercentage", 1.0931},
                          {"OS", "Other"}};
  // Two spellings of the user count and of pages per session are accepted. When both are present
  // the published one wins, as with 7 against 12 in the last case.
  const struct {
    std::string name;
    Json entry;
    double users;
    double pagesPerSession;
  } cases[] = {
      {"the published names", published, 189733, 1.0931},
      {"the older names", {{"distinctUserCount", "12"}, {"pagesPerSessionPercentage", 2.5}}, 12, 2.5},
      {"both, the published first",
       {{"distantUserCount", 7},
        {"distinctUserCount", 12},
        {"PagesPerSessionPercentage", 1.5},
        {"pagesPerSessionPercentage", 2.5}},
       7,
       1.5},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since the checks below are the same lines for all of
    // them.
    SCOPED_TRACE(c.name);
    const auto values = clarity::parse({block("Traffic", {c.entry})}).values;
    EXPECT_EQ(values.at("users"), c.users);
    EXPECT_EQ(values.at("pages_per_session"), c.pagesPerSession);
  }
}

// The project has a fixed id and takes its name from the source's account. The dashboard link is
// the general projects page and carries no id.
TEST_F(ClarityConnectorTest, OneProjectPerSource) {
  FetchContext ctx = context();
  ctx.source.account = "My shop";
  const auto projects = connector.listProjects(ctx);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].externalId, "project");
  EXPECT_EQ(projects[0].name, "My shop");
  EXPECT_EQ(projects[0].detail, "One token covers one Clarity project");
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_EQ(connector.dashboardURL(project("project"), SourceRecord{}),
            "https://clarity.microsoft.com/projects");
}

}  // namespace morvi::clarity_test
