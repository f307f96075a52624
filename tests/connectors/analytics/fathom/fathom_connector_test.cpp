#include "connectors/analytics/fathom/fathom_connector.h"

#include <gtest/gtest.h>

#include "connectors/analytics/fathom/fathom_api.h"
#include "support/analytics_connector_test.h"

namespace morvi::fathom_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.usefathom.com";
constexpr const char* kSites = "/v1/sites";

Json sites(int count, int from = 0) {
  Json list = Json::array();
  for (int i = from; i < from + count; ++i)
    list.push_back({{"id", "S" + std::to_string(i)}, {"name", "Site"}});
  return list;
}

class FathomTest : public AnalyticsConnectorTest {
 protected:
  FathomTest() : AnalyticsConnectorTest("src-fathom", Provider::fathom, {{"key", "tok"}}, "p-1") {}

  FathomConnector connector;
};

TEST_F(FathomTest, CatalogueAndDashboard) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "fathom");
  EXPECT_TRUE(info.realtime);
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 5, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.metrics.size(), 4u);
  EXPECT_EQ(info.metrics[2].kinds, (std::vector<std::string>{"total", "series"}));
  EXPECT_TRUE(info.metrics[2].lowerIsBetter);
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].label, "API token");
  EXPECT_EQ(info.fields[0].placeholder, "Paste the token");
  EXPECT_TRUE(info.fields[0].secret && !info.fields[0].optional);
  EXPECT_TRUE(info.help.starts_with("Create a token at app.usefathom.com/api and choose"));
  EXPECT_EQ(connector.dashboardURL(project("A"), SourceRecord{}), "https://app.usefathom.com/");
  EXPECT_EQ(connector.dashboardURL(project("B"), SourceRecord{}), "https://app.usefathom.com/");
}

TEST_F(FathomTest, ConnectNamesTheAccountAfterItsSites) {
  const struct {
    Json data;
    std::string account;
    std::string note;
  } cases[] = {
      {Json::array({{{"id", "A"}, {"name", "shop.example.com"}}}), "shop.example.com",
       "Token can read 1 site."},
      {Json::array({{{"id", "A"}, {"name", 5}}}), "Fathom", "Token can read 1 site."},
      {Json::array({{{"id", "A"}}, {{"id", 2}}, {{"id", "C"}}}), "Fathom (3 sites)",
       "Token can read 3 sites."},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, kSites, FakeReply::json({{"data", c.data}}));
    const Connected connected = connector.connect({{"key", "  tok \n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "tok"}}));
    EXPECT_TRUE(connected.meta.empty());
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "limit=100");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
  }

  fake().reset();
  EXPECT_EQ(thrownError([&] { connector.connect({{"key", " \n"}}); }).message(), "Paste a Fathom API token.");
  EXPECT_TRUE(fake().requests().empty());
  fake().reply("GET", kHost, kSites, FakeReply::json({{"data", Json::array()}, {"has_more", false}}));
  const MorviError none = thrownError([&] { connector.connect({{"key", "tok"}}); });
  EXPECT_EQ(none.kind(), Kind::invalid);
  EXPECT_EQ(none.message(),
            "This token cannot see any site. Create one with the permission All sites, read only.");
}

TEST_F(FathomTest, ListingFollowsTheCursorForFivePagesAtMost) {
  fake().replyEachPage("GET", kHost, kSites, [](int answered) {
    return FakeReply::json({{"data", sites(100, 100 * answered)}, {"has_more", true}});
  });
  const ListedItems capped = fathom::sites("tok");
  EXPECT_EQ(capped.items.size(), 500u);
  EXPECT_TRUE(capped.cut);
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].query, "limit=100&starting_after=S99");

  const struct {
    std::vector<Json> pages;
    size_t requests;
    size_t listed;
    std::string secondQuery;
  } cases[] = {
      {{Json{{"data", {{{"id", "a b/c"}}}}, {"has_more", true}}, Json{{"data", sites(1)}}},
       2,
       2,
       "limit=100&starting_after=a%20b%2Fc"},
      {{Json{{"data", {{{"id", 7}}}}, {"has_more", true}}}, 1, 1, ""},
      {{Json{{"data", Json::array()}, {"has_more", true}}}, 1, 0, ""},
      {{Json{{"has_more", true}}}, 1, 0, ""},
      {{Json{{"data", sites(3)}, {"has_more", "true"}}}, 1, 3, ""},
  };
  for (const auto& c : cases) {
    fake().reset();
    for (const Json& page : c.pages) fake().reply("GET", kHost, kSites, FakeReply::json(page));
    EXPECT_EQ(fathom::sites("tok").items.size(), c.listed);
    sent = fake().requests();
    ASSERT_EQ(sent.size(), c.requests);
    if (c.requests > 1) {
      EXPECT_EQ(sent[1].query, c.secondQuery);
    }
  }
}

TEST_F(FathomTest, ProjectsAreTheSitesWithTextIds) {
  fake().reply("GET", kHost, kSites,
               FakeReply::json({{"data",
                                 {{{"id", "A"}, {"name", "Shop.Example.com"}},
                                  {{"id", 2}, {"name", "numbered"}},
                                  {{"id", "C"}},
                                  {{"id", "D"}, {"name", "My blog"}}}}}));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{{.externalId = "A",
                                         .name = "Shop.Example.com",
                                         .detail = "A",
                                         .meta = {{"domain", "shop.example.com"}}},
                                        {.externalId = "C", .name = "C", .detail = "C", .meta = {}},
                                        {.externalId = "D", .name = "My blog", .detail = "D", .meta = {}}}));

  FetchContext noToken = at();
  noToken.secrets.clear();
  const MorviError missing = thrownError([&] { connector.listProjects(noToken); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Fathom token is missing.");
}

TEST_F(FathomTest, FailedRepliesMapToTheirKind) {
  expectConnectFailures(
      connector, kHost, kSites, {{"key", "tok"}},
      {{FakeReply::json({{"error", "Monthly QUOTA exceeded"}}, 403), Kind::rateLimited,
        "Fathom is rate limiting requests."},
       {FakeReply::json({{"error", "Forbidden"}}, 403), Kind::auth,
        "Fathom refused the credentials: Forbidden"},
       {FakeReply::json({{"error", "quota"}}, 401), Kind::auth, "Fathom refused the credentials: quota"},
       {FakeReply::json({{"message", "Boom"}}, 500), Kind::provider, "Fathom answered 500: Boom"},
       {FakeReply::text("<html>bad gateway</html>", 502), Kind::provider, "Fathom answered 502."},
       {FakeReply::rateLimited("30"), Kind::rateLimited, "Fathom is rate limiting requests.", 30},
       {FakeReply::rateLimited("soon"), Kind::rateLimited, "Fathom is rate limiting requests."},
       {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
       {FakeReply::text("sites"), Kind::provider, "The provider sent a reply that is not JSON."}});
}

}  // namespace morvi::fathom_test
