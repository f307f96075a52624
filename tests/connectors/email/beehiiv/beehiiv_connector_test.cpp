#include "connectors/email/beehiiv/beehiiv_fixture.h"

namespace morvi::beehiiv_test {

using namespace morvi::test;

Json publicationsPage(Json data, std::optional<double> totalPages) {
  Json reply{{"data", std::move(data)}};
  if (totalPages) reply["total_pages"] = *totalPages;
  return reply;
}

TEST_F(BeehiivTest, CatalogueAndDashboard) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "beehiiv");
  ASSERT_EQ(info.metrics.size(), 9u);
  EXPECT_EQ(info.metrics[1].id, "new_subscribers");
  EXPECT_EQ(info.dimensions[0].id, "posts");
  EXPECT_EQ(connector.dashboardURL(project("a"), {}), connector.dashboardURL(project("b"), {}));
}

TEST_F(BeehiivTest, ConnectCountsThePublications) {
  struct Case {
    Json data;
    std::string account;
    std::string note;
  };
  const Case cases[] = {
      {Json::array({{{"id", "p1"}, {"organization_name", "Acme"}}, {{"id", "p2"}}}), "Acme",
       "Key works. 2 publications found."},
      {Json::array({{{"organization_name", ""}}}), "", "Key works. 1 publication found."},
      {Json::array({{{"organization_name", 4}, {"name", "Weekly"}}}), "Weekly",
       "Key works. 1 publication found."},
      {Json::array({Json::object()}), "Beehiiv", "Key works. 1 publication found."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kBeehiivHost, kPublicationsPath,
                 FakeReply::json(publicationsPage(c.data, std::nullopt)));
    const Connected connected = connector.connect({{"key", "bh_key\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "bh_key"}}));
    EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer bh_key");
    EXPECT_EQ(fake().requests()[0].query, "expand%5B%5D=stats&limit=100&page=1");
  }
  fake().reset();
  fake().reply("GET", kBeehiivHost, kPublicationsPath, FakeReply::json(publicationsPage(Json::array(), 1)));
  const MorviError none = thrownError([&] { connector.connect({{"key", "bh_key"}}); });
  EXPECT_EQ(none.kind(), MorviError::Kind::auth);
  EXPECT_EQ(none.message(), "This key cannot see any Beehiiv publication.");
  EXPECT_EQ(thrownError([&] { connector.connect({{"key", " "}}); }).message(), "Paste a Beehiiv API key.");
}

TEST_F(BeehiivTest, PublicationsReadFivePagesAtMost) {
  struct Case {
    std::optional<double> totalPages;
    size_t requests;
    bool cut;
  };
  for (const Case& c : {Case{std::nullopt, 1, false}, Case{2, 2, false}, Case{9, 5, true}}) {
    fake().reset();
    fake().replyEachPage("GET", kBeehiivHost, kPublicationsPath, [totalPages = c.totalPages](int answered) {
      return FakeReply::json(
          publicationsPage(Json::array({{{"id", "p" + std::to_string(answered)}}}), totalPages));
    });
    const ListedItems listed = beehiiv::publications("bh_key");
    EXPECT_EQ(listed.items.size(), c.requests);
    EXPECT_EQ(listed.cut, c.cut);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
  // A service that ignores the page number lists its publications once.
  fake().reset();
  fake().replyAlways("GET", kBeehiivHost, kPublicationsPath,
                     FakeReply::json(publicationsPage(Json::array({{{"id", "p"}}}), 9)));
  const ListedItems repeated = beehiiv::publications("bh_key");
  EXPECT_EQ(repeated.items.size(), 1u);
  EXPECT_TRUE(repeated.cut);
  EXPECT_EQ(fake().requests().size(), 2u);
  fake().reset();
  fake().replyAlways("GET", kBeehiivHost, kPublicationsPath, FakeReply::json({{"total_pages", 3}}));
  EXPECT_TRUE(beehiiv::publications("bh_key").items.empty());
  EXPECT_EQ(fake().requests().size(), 3u);
}

TEST_F(BeehiivTest, ProjectsAreThePublicationsWithTextIds) {
  fake().reply("GET", kBeehiivHost, kPublicationsPath,
               FakeReply::json(publicationsPage(
                   Json::array({{{"id", "pub_1"}, {"name", "Daily"}, {"organization_name", "Acme"}},
                                {{"id", 7}, {"name", "Numbered"}},
                                {{"id", "pub_2"}, {"organization_name", "Acme"}}}),
                   std::nullopt)));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].externalId, "pub_1");
  EXPECT_EQ(projects[0].name, "Daily");
  EXPECT_EQ(projects[0].detail, "Acme");
  EXPECT_EQ(projects[1].name, "Publication");

  fake().reset();
  FetchContext keyless = context();
  keyless.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.listProjects(keyless); }).message(), "The Beehiiv key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(BeehiivTest, FailedRepliesMapToTheirKind) {
  const Json quota{{"message", "Quota hit"}};
  expectConnectFailures(
      connector, kBeehiivHost, kPublicationsPath, {{"key", "bh_key"}},
      {
          {FakeReply::json(quota, 403), MorviError::Kind::rateLimited, "Beehiiv is rate limiting requests.",
           std::nullopt},
          {FakeReply::json(quota, 401), MorviError::Kind::auth, "Beehiiv refused the credentials: Quota hit",
           std::nullopt},
          {FakeReply::json(quota, 500), MorviError::Kind::provider, "Beehiiv answered 500: Quota hit",
           std::nullopt},
          {FakeReply::text("", 404), MorviError::Kind::provider, "Beehiiv answered 404.", std::nullopt},
          {FakeReply::rateLimited("30"), MorviError::Kind::rateLimited, "Beehiiv is rate limiting requests.",
           30.0},
          {FakeReply::rateLimited("soon"), MorviError::Kind::rateLimited,
           "Beehiiv is rate limiting requests.", std::nullopt},
          {FakeReply::json(Json::array()), MorviError::Kind::provider,
           "The provider sent an unexpected reply.", std::nullopt},
          {FakeReply::text("nope"), MorviError::Kind::provider, "The provider sent a reply that is not JSON.",
           std::nullopt},
      });
}

}  // namespace morvi::beehiiv_test
