#include "connectors/analytics/posthog/posthog_connector.h"

#include <gtest/gtest.h>

#include "connectors/analytics/posthog/posthog_api.h"
#include "support/analytics_connector_test.h"

namespace morvi::posthog_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kUS = "us.posthog.com";
constexpr const char* kKey = "phx_abc";

std::string queryPath(const std::string& project) {
  return "/api/projects/" + project + "/query/";
}

class PostHogTest : public AnalyticsConnectorTest {
 protected:
  PostHogTest() : AnalyticsConnectorTest("src-posthog", Provider::posthog, {{"key", kKey}}, "p-1") {}

  PostHogConnector connector;
};

TEST_F(PostHogTest, CatalogueProjectsAndLinks) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "posthog");
  ASSERT_EQ(info.dimensions.size(), 4u);
  EXPECT_EQ(info.dimensions[3], (DimensionDef{.id = "events", .name = "Top events", .metrics = {"events"}}));
  ASSERT_EQ(info.fields.size(), 3u);
  EXPECT_EQ(info.fields[0].placeholder, "phx_...");
  EXPECT_EQ(info.fields[2].placeholder, "https://us.posthog.com");
  EXPECT_NE(info.help.find("set the host to https://eu.posthog.com, or type"), std::string::npos);

  EXPECT_EQ(connector.listProjects(at({{"projects", ",12,,34,"}})),
            (std::vector<RemoteProject>{{.externalId = "12", .name = "Project 12"},
                                        {.externalId = "34", .name = "Project 34"}}));
  EXPECT_TRUE(connector.listProjects(at()).empty());

  const std::pair<std::string, std::optional<std::string>> links[] = {
      {"", "https://us.posthog.com/project/1%2F2"},
      {"https://eu.posthog.com/", "https://eu.posthog.com/project/1%2F2"},
      {"eu.posthog.com", "https://us.posthog.com/project/1%2F2"},
      {"http://ph.internal:8000", std::nullopt},
  };
  for (const auto& [base, link] : links) {
    SourceRecord source;
    source.meta = {{"base", base}};
    EXPECT_EQ(connector.dashboardURL(project("1/2"), source), link) << base;
  }
}

TEST_F(PostHogTest, StampsAndRowLookup) {
  EXPECT_EQ(posthog::stamp(localDay(0)), "toDateTime('" + localKey(0) + " 00:00:00', 'Europe/Berlin')");
  for (const auto& [zone, literal] :
       {std::pair{"America/Los_Angeles", "'America/Los_Angeles'"}, std::pair{"Etc/GMT+5", "'Etc/GMT+5'"}}) {
    TimeZoneGuard elsewhere{zone};
    EXPECT_EQ(posthog::zone(), literal);
  }
  EXPECT_EQ(posthog::stamp(localDay(1) - 60), posthog::stamp(localDay(0)));

  const std::vector<Json> rows{Json::array(), Json::array({0, 5}), Json::array({"cur", 1}),
                               Json::array({"cur", 2})};
  EXPECT_EQ(posthog::row("cur", rows), Json::array({"cur", 1}));
  EXPECT_EQ(posthog::row("0", rows), Json::array());
  EXPECT_EQ(posthog::row("prev", rows), Json::array());
}

TEST_F(PostHogTest, ConnectProbesEveryProjectInOrder) {
  fake().replyAlways("POST", kUS, queryPath("12345"), FakeReply::json({{"results", {{1}}}}));
  fake().replyAlways("POST", kUS, queryPath("67890"), FakeReply::json({{"results", {{1}}}}));
  const Connected two =
      connector.connect({{"key", " phx_abc\n"}, {"projects", "12345, 67890"}, {"base", "  "}});
  EXPECT_EQ(two.account, "PostHog (2 projects)");
  EXPECT_EQ(two.note, "Key can query 2 projects.");
  EXPECT_EQ(two.secrets, (StringMap{{"key", kKey}}));
  EXPECT_EQ(two.meta, (StringMap{{"base", ""}, {"projects", "12345,67890"}}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, queryPath("12345"));
  EXPECT_EQ(sent[1].path, queryPath("67890"));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer phx_abc");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].json(),
            (Json{{"query", {{"kind", "HogQLQuery"}, {"query", "SELECT 1"}}}, {"name", "morvilane"}}));

  fake().reset();
  fake().replyAlways("POST", kUS, queryPath("12345"), FakeReply::json(Json::object()));
  const Connected one = connector.connect({{"key", kKey}, {"projects", "12345"}});
  EXPECT_EQ(one.account, "PostHog project 12345");
  EXPECT_EQ(one.note, "Key can query 1 project.");

  fake().reset();
  fake().replyAlways("POST", kUS, queryPath("12345"), FakeReply::json(Json::object()));
  const Connected twice = connector.connect({{"key", kKey}, {"projects", "12345\n12345"}});
  EXPECT_EQ(twice.account, "PostHog (2 projects)");
  EXPECT_EQ(twice.meta.at("projects"), "12345,12345");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(PostHogTest, ConnectGoesToTheTypedHostWithEncodedIds) {
  const std::string arabic = "\xD9\xA1\xD9\xA2";  // the digits 1 and 2 in Arabic-Indic script
  fake().replyAlways("POST", "ph.internal", "/posthog/api/projects/%D9%A1%D9%A2/query/",
                     FakeReply::json(Json::object()));
  const Connected connected =
      connector.connect({{"key", kKey}, {"projects", arabic}, {"base", "http://ph.internal:8000/posthog/"}});
  EXPECT_EQ(connected.meta, (StringMap{{"base", "http://ph.internal:8000/posthog/"}, {"projects", arabic}}));
  ASSERT_EQ(fake().requests().size(), 1u);
}

TEST_F(PostHogTest, ConnectRefusesFormsItCannotUse) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  const std::vector<Case> cases{
      {{{"key", " "}, {"projects", "1"}}, "Paste a PostHog personal API key."},
      {{{"key", "phc_token"}, {"projects", "1"}},
       "That is a project token, which only sends events. Create a personal API key (phx_) with the Query "
       "read "
       "scope."},
      {{{"key", kKey}, {"projects", " , \n"}}, "Add at least one project ID."},
      {{{"key", kKey}, {"projects", "12;34"}}, "A PostHog project ID is a number, like 12345."},
      {{{"key", kKey}, {"projects", "12\t34"}}, "A PostHog project ID is a number, like 12345."},
      {{{"key", kKey}, {"projects", "1, ../2"}}, "A PostHog project ID is a number, like 12345."},
      {{{"key", kKey}, {"projects", "1"}, {"base", "eu.posthog.com"}},
       "The address must start with https://."},
      {{{"key", kKey}, {"projects", "1"}, {"base", "HTTPS://eu.posthog.com"}},
       "The address must start with https://."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(PostHogTest, ProbeFailures) {
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"detail", "Not found."}}, 404), Kind::invalid,
       "PostHog does not know project 67890 at this host."},
      {FakeReply::text("<html>login</html>"), Kind::invalid,
       "PostHog does not know project 67890 at this host."},
      {FakeReply::json({{"detail", "x"}, {"message", "Invalid personal API key."}}, 401), Kind::auth,
       "PostHog refused the credentials: Invalid personal API key."},
      {FakeReply::connectionLost(), Kind::network, "No connection to us.posthog.com."},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("POST", kUS, queryPath("12345"), FakeReply::json(Json::object()));
    fake().reply("POST", kUS, queryPath("67890"), c.reply);
    expectError(thrownError([&] {
                  connector.connect({{"key", kKey}, {"projects", "12345 67890 11111"}});
                }),
                c);
    EXPECT_EQ(fake().requests().size(), 2u);
  }
}

TEST_F(PostHogTest, HogQLRepliesAndFailures) {
  const struct {
    Json reply;
    size_t rows;
  } shapes[] = {{{{"results", Json::array({Json::array({"cur", 1}), Json::array({"prev", 2})})}}, 2},
                {Json::object(), 0},
                {{{"results", {{"cur", 1}, 5}}}, 0},
                {{{"results", "none"}}, 0}};
  for (const auto& c : shapes) {
    fake().reset();
    fake().reply("POST", kUS, queryPath("1"), FakeReply::json(c.reply));
    EXPECT_EQ(posthog::hogql(posthog::kUS, kKey, "1", "SELECT 1").size(), c.rows);
  }

  const std::vector<ExpectedError> failures{
      {FakeReply::json({{"detail", "Monthly quota exceeded"}, {"message", "Quota exceeded"}}, 403),
       Kind::rateLimited, "PostHog is rate limiting requests."},
      {FakeReply::json({{"message", "quota"}}, 401), Kind::auth, "PostHog refused the credentials: quota"},
      {FakeReply::json({{"message", "quota"}}, 500), Kind::provider, "PostHog answered 500: quota"},
      {FakeReply::rateLimited("30"), Kind::rateLimited, "PostHog is rate limiting requests.", 30},
      {FakeReply::rateLimited("Wed, 21 Oct 2026 07:28:00 GMT"), Kind::rateLimited,
       "PostHog is rate limiting requests."},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
  };
  for (const ExpectedError& c : failures) {
    fake().reset();
    fake().reply("POST", kUS, queryPath("1"), c.reply);
    expectError(thrownError([&] { posthog::hogql(posthog::kUS, kKey, "1", "SELECT 1"); }), c);
  }
}

}  // namespace morvi::posthog_test
