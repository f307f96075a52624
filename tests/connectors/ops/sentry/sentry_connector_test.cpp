#include "connectors/ops/sentry/sentry_connector.h"

#include <gtest/gtest.h>

#include "connectors/ops/ops_connector_test.h"
#include "connectors/ops/sentry/sentry_api.h"

namespace morvi::sentry_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "sentry.io";
constexpr const char* kProjects = "/api/0/organizations/acme/projects/";

Json projectList(int from, int count) {
  Json list = Json::array();
  for (int i = from; i < from + count; ++i) {
    list.push_back({{"id", std::to_string(i)}, {"slug", "p" + std::to_string(i)}});
  }
  return list;
}

FakeReply page(const Json& body, const std::string& link) {
  FakeReply reply = FakeReply::json(body);
  reply.headers["Link"] = link;
  return reply;
}

std::string nextLink(const std::string& cursor, bool more) {
  return "<https://sentry.io/x/?cursor=0:0:1>; rel=\"previous\"; results=\"false\"; cursor=\"0:0:1\", "
         "<https://sentry.io/x/?cursor=" +
         cursor + ">; rel=\"next\"; results=\"" + (more ? "true" : "false") + "\"; cursor=\"" + cursor + "\"";
}

class SentryConnectorTest : public OpsConnectorTest {
 protected:
  SentryConnectorTest() : OpsConnectorTest("src-sentry", Provider::sentry, {{"token", "sntryu_abc"}}, "p") {}

  SentryConnector connector;
};

TEST_F(SentryConnectorTest, ConnectRefusesWhatCannotReadBeforeAnyRequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  const std::string dsn = "That is a DSN, which can only send events. Paste an auth token instead.";
  const std::string slug = "Enter the organisation slug, the short name in your Sentry address.";
  const Case cases[] = {
      {{{"org", "acme"}}, "Paste a Sentry auth token."},
      {{{"token", "  \n"}, {"org", "acme"}}, "Paste a Sentry auth token."},
      {{{"token", "https://key@o1.ingest.sentry.io/2"}, {"org", "acme"}}, dsn},
      {{{"token", "abc@def"}, {"org", "acme"}}, dsn},
      {{{"token", "sntrys_eyJpYXQiOjE"}, {"org", "acme"}},
       "That is an organisation token for CI, which cannot read data. Create a personal token with org:read "
       "and event:read."},
      {{{"token", "t"}, {"org", "ac.me"}}, slug},
      {{{"token", "t"}, {"org", "ac me"}}, slug},
      {{{"token", "t"}, {"org", "ac/me"}}, slug},
      {{{"token", "t"}}, slug},
      {{{"token", "t"}, {"org", "acme"}, {"base", " http://sentry.acme.io"}},
       "The self-hosted address must start with https://."},
  };
  for (const Case& c : cases) {
    expectError(thrownError([&] { connector.connect(c.fields); }), {{}, Kind::invalid, c.message});
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SentryConnectorTest, ConnectProbesOnePageAndKeepsTheTrimmedToken) {
  fake().reply("GET", kHost, kProjects, page(projectList(1, 100), nextLink("0:100:0", true)));
  const Connected connected =
      connector.connect({{"token", " HTTPtoken\n"}, {"org", " acme "}, {"base", "https://"}});
  EXPECT_EQ(connected.account, "acme");
  EXPECT_EQ(connected.secrets, (StringMap{{"token", "HTTPtoken"}}));
  EXPECT_EQ(connected.meta, (StringMap{{"org", "acme"}, {"base", "https://"}}));
  EXPECT_EQ(connected.note, "Token reads 100 projects.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "per_page=100");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer HTTPtoken");

  fake().reset();
  fake().reply("GET", "sentry.acme.io", "/base/api/0/organizations/acme/projects/",
               FakeReply::json(projectList(1, 1)));
  EXPECT_EQ(
      connector.connect({{"token", "t"}, {"org", "acme"}, {"base", "https://sentry.acme.io/base/"}}).note,
      "Token reads 1 project.");
}

TEST_F(SentryConnectorTest, ConnectNamesTheOrganisationOnlyForProviderFailures) {
  const StringMap fields{{"token", "t"}, {"org", "acme"}};
  const std::string unknown = "Sentry does not know the organisation acme for this token.";
  expectConnectFailures(
      connector, kHost, kProjects, fields,
      {{FakeReply::json({{"detail", "nope"}}, 404), Kind::invalid, unknown},
       {FakeReply::text("<html>"), Kind::invalid, unknown},
       {FakeReply::json({{"detail", "bad"}}, 401), Kind::auth, "Sentry refused the credentials: bad"},
       {FakeReply::json({{"message", "Invalid token"}}, 403), Kind::auth,
        "Sentry refused the credentials: Invalid token"},
       {FakeReply::rateLimited("30"), Kind::rateLimited, "Sentry is rate limiting requests.", 30},
       // An outage is the service's failure, never an unknown organisation.
       {FakeReply::json({{"detail", "Internal Error"}}, 500), Kind::provider,
        "Sentry answered 500: Internal Error"},
       {FakeReply::text("<html>", 503), Kind::provider, "Sentry answered 503."}});
}

TEST_F(SentryConnectorTest, ProjectsFollowTheNextCursorForFivePages) {
  fake().reply("GET", kHost, kProjects, page(projectList(1, 100), nextLink("c1", true)));
  fake().reply("GET", kHost, kProjects, page(projectList(101, 100), nextLink("c2", true)));
  fake().reply("GET", kHost, kProjects, page(projectList(201, 50), nextLink("c3", false)));
  const Listing whole = listed(connector, at({{"org", "acme"}}));
  EXPECT_EQ(whole.projects.size(), 250u);
  EXPECT_EQ(whole.cutNotes, std::vector<std::string>{});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].query, "per_page=100&cursor=c1");
  EXPECT_EQ(sent[2].query, "per_page=100&cursor=c2");

  fake().reset();
  fake().replyEachPage("GET", kHost, kProjects, [](int answered) {
    return page(projectList(1 + 100 * answered, 100), nextLink("c" + std::to_string(answered + 1), true));
  });
  const Listing capped = listed(connector, at({{"org", "acme"}}));
  EXPECT_EQ(capped.projects.size(), 500u);
  EXPECT_EQ(capped.cutNotes, std::vector<std::string>{"Shows the first 500 projects; there are more."});
  EXPECT_EQ(fake().requests().size(), 5u);
  EXPECT_TRUE(sentry::projects("https://sentry.io", "acme", "t", 0).projects.empty());
  EXPECT_EQ(fake().requests().size(), 5u);
}

TEST_F(SentryConnectorTest, NextCursorNeedsNextWithResultsAndAQuotedCursor) {
  EXPECT_EQ(sentry::nextCursor(nextLink("0:100:0", true)), "0:100:0");
  EXPECT_EQ(sentry::nextCursor(nextLink("0:100:0", false)), std::nullopt);
  EXPECT_EQ(sentry::nextCursor(""), std::nullopt);
  EXPECT_EQ(sentry::nextCursor("<x>; rel=\"next\"; results=\"true\"; cursor=\"\""), "");
  EXPECT_EQ(sentry::nextCursor("<x>; rel=\"next\"; results=\"true\"; cursor=\"open"), std::nullopt);
  EXPECT_EQ(sentry::nextCursor("<x>; rel=next; results=\"true\"; cursor=\"a\""), std::nullopt);
}

// Ids beyond 64 bits or not finite would otherwise become undefined conversions.
TEST_F(SentryConnectorTest, ProjectsNeedAnIdThatFitsAndASlug) {
  fake().reply("GET", kHost, kProjects,
               FakeReply::text(R"([{"id": 42, "slug": "web", "name": "Web", "platform": "javascript"},
                                   {"id": "43", "slug": "api"},
                                   {"id": 44.9, "slug": "cron", "name": 7},
                                   {"id": 1e30, "slug": "huge"},
                                   {"id": -9.3e18, "slug": "negative"},
                                   {"id": "45"},
                                   {"slug": "noid"},
                                   {"id": true, "slug": "flag"}])"));
  const auto projects = connector.listProjects(at({{"org", "acme"}}));
  EXPECT_EQ(projects, (std::vector<RemoteProject>{
                          {"42", "Web", "javascript", {{"slug", "web"}}},
                          {"43", "api", "", {{"slug", "api"}}},
                          {"44", "cron", "", {{"slug", "cron"}}},
                      }));
}

TEST_F(SentryConnectorTest, ListingNeedsTokenAndOrganisationAndKeepsTheirErrors) {
  FetchContext noOrg = at();
  expectError(thrownError([&] { connector.listProjects(noOrg); }),
              {{}, Kind::auth, "The Sentry token is missing."});
  FetchContext noToken = at({{"org", "acme"}});
  noToken.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(noToken); }),
              {{}, Kind::auth, "The Sentry token is missing."});
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kHost, kProjects, FakeReply::json({{"detail", "x"}}, 404));
  expectError(thrownError([&] {
                connector.listProjects(at({{"org", "acme"}}));
              }),
              {{}, Kind::provider, "Sentry answered 404: x"});
  fake().reply("GET", kHost, kProjects, FakeReply::json({{"detail", "x"}}));
  EXPECT_TRUE(connector.listProjects(at({{"org", "acme"}})).empty());
}

TEST_F(SentryConnectorTest, DashboardLinkUsesTheSourcesBase) {
  ProjectRecord web = project("42");
  web.meta = {{"slug", "web"}};
  SourceRecord source;
  source.meta = {{"org", "acme"}, {"base", ""}};
  EXPECT_EQ(connector.dashboardURL(web, source), "https://sentry.io/organizations/acme/projects/web/");
  source.meta["base"] = "https://sentry.acme.io/";
  EXPECT_EQ(connector.dashboardURL(web, source), "https://sentry.acme.io/organizations/acme/projects/web/");
  source.meta.erase("org");
  EXPECT_EQ(connector.dashboardURL(web, source), std::nullopt);
}

TEST_F(SentryConnectorTest, CatalogueOffersTheFourMetrics) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "sentry");
  ASSERT_EQ(info.metrics.size(), 4u);
  EXPECT_EQ(info.metrics[3].unit, MetricUnit::percent);
  EXPECT_EQ(info.dimensions[0].metrics, (std::vector<std::string>{"errors"}));
  EXPECT_EQ(info.fields[2].placeholder, "https://sentry.io");
  EXPECT_TRUE(info.fields[2].optional);
  EXPECT_FALSE(info.realtime);
  EXPECT_EQ(info.anyMetricIsRealtime(), info.realtime);
}

}  // namespace morvi::sentry_test
