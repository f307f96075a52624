#include "connectors/web_analytics/plausible/plausible_connector.h"

#include <gtest/gtest.h>

#include "connectors/web_analytics/plausible/plausible_api.h"
#include "support/analytics_connector_test.h"

namespace morvi::plausible_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "plausible.io";
constexpr const char* kPath = "/api/v2/query";

class PlausibleConnectorTest : public AnalyticsConnectorTest {
 protected:
  PlausibleConnectorTest()
      : AnalyticsConnectorTest("src-pl", Provider::plausible, {{"key", "k"}}, "site-1") {}

  static Json probe(const std::string& site) {
    return {{"site_id", site}, {"metrics", {"visitors"}}, {"date_range", "day"}};
  }

  PlausibleConnector connector;
};

TEST_F(PlausibleConnectorTest, RefusesEmptyKeySitesAndSchemelessAddressWithoutARequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  const std::vector<Case> cases{
      {{{"key", " \n\t "}, {"sites", "example.com"}}, "Paste a Plausible API key."},
      {{{"sites", "example.com"}}, "Paste a Plausible API key."},
      {{{"key", "k"}, {"sites", " ,, \n"}}, "Add at least one site domain."},
      {{{"key", "k"}}, "Add at least one site domain."},
      {{{"key", "k"}, {"sites", "example.com"}, {"base", "stats.example.com"}},
       "The address must start with https://."},
      {{{"key", "k"}, {"sites", "example.com"}, {"base", " HTTPS://stats.example.com"}},
       "The address must start with https://."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid) << c.message;
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(PlausibleConnectorTest, ProbesEverySiteInTypedOrder) {
  fake().replyAlways("POST", kHost, kPath, FakeReply::json({{"results", Json::array()}}));
  const Connected connected =
      connector.connect({{"key", "  key-1\n"}, {"sites", "a.example, b.example\nc\td.example,a.example"}});
  EXPECT_EQ(connected.account, "Plausible (4 sites)");
  EXPECT_EQ(connected.note, "Key works for 4 sites.");
  EXPECT_EQ(connected.secrets, (StringMap{{"key", "key-1"}}));
  EXPECT_EQ(connected.meta,
            (StringMap{{"base", ""}, {"sites", "a.example,b.example,c\td.example,a.example"}}));

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].json(), probe("a.example"));
  EXPECT_EQ(sent[1].json(), probe("b.example"));
  EXPECT_EQ(sent[2].json(), probe("c\td.example"));
  EXPECT_EQ(sent[3].json(), probe("a.example"));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer key-1");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");

  fake().reset();
  fake().replyAlways("POST", kHost, kPath, FakeReply::json(Json::object()));
  const Connected one = connector.connect({{"key", "k"}, {"sites", "solo.example"}});
  EXPECT_EQ(one.account, "solo.example");
  EXPECT_EQ(one.note, "Key works for 1 site.");
}

TEST_F(PlausibleConnectorTest, SelfHostedAddressIsStoredAsTypedAndUsedTrimmed) {
  fake().replyAlways("POST", "stats.example.com", "/plausible/api/v2/query", FakeReply::json(Json::object()));
  const Connected connected = connector.connect(
      {{"key", "k"}, {"sites", "x.example"}, {"base", " https://stats.example.com/plausible/\t"}});
  EXPECT_EQ(connected.meta.at("base"), " https://stats.example.com/plausible/\t");
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].host, "stats.example.com");

  SourceRecord source;
  source.meta = connected.meta;
  EXPECT_EQ(connector.dashboardURL(project("x.example"), source),
            "https://stats.example.com/plausible/x.example");
  EXPECT_EQ(connector.dashboardURL(project("x.example"), SourceRecord{}), "https://plausible.io/x.example");
}

TEST_F(PlausibleConnectorTest, AnUnknownSiteNamesItAndOtherFailuresPassUnchanged) {
  fake().reply("POST", kHost, kPath, FakeReply::json({{"results", Json::array()}}));
  fake().reply("POST", kHost, kPath, FakeReply::json({{"error", "not found"}}, 404));
  fake().reply("POST", kHost, kPath, FakeReply::json(Json::object()));
  const MorviError unknown = thrownError([&] {
    connector.connect({{"key", "k"}, {"sites", "x.example,y.example,z.example"}});
  });
  EXPECT_EQ(unknown.kind(), Kind::invalid);
  EXPECT_EQ(unknown.message(), "Plausible does not know the site y.example for this key.");
  EXPECT_EQ(fake().requests().size(), 2u);

  const StringMap fields{{"key", "k"}, {"sites", "x.example,y.example"}};
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"error", "Invalid API key"}}, 401), Kind::auth,
       "Plausible refused the credentials: Invalid API key"},
      {FakeReply::rateLimited("30"), Kind::rateLimited, "Plausible is rate limiting requests.", 30},
      {FakeReply::json({{"error", "quota exceeded"}}, 401), Kind::auth,
       "Plausible refused the credentials: quota exceeded"},
      {FakeReply::text("<html>"), Kind::invalid, "Plausible does not know the site x.example for this key."},
      {FakeReply::json(5), Kind::invalid, "Plausible does not know the site x.example for this key."},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("POST", kHost, kPath, c.reply);
    expectError(thrownError([&] { connector.connect(fields); }), c);
    EXPECT_EQ(fake().requests().size(), 1u) << c.message;
  }
}

TEST_F(PlausibleConnectorTest, QueryReadsResultsLooselyButNeedsAnObject) {
  for (const Json& reply : {Json::object(), Json{{"results", 5}}, Json{{"results", {1, 2}}}}) {
    fake().reset();
    fake().reply("POST", kHost, kPath, FakeReply::json(reply));
    EXPECT_TRUE(plausible::query(plausible::kPublicBase, "k", Json::object()).empty());
  }
  fake().reply("POST", kHost, kPath, FakeReply::json({{"results", {{{"metrics", {1}}}}}}));
  EXPECT_EQ(plausible::query(plausible::kPublicBase, "k", Json::object()).size(), 1u);

  const std::vector<std::pair<FakeReply, std::string>> broken{
      {FakeReply::json(12), "The provider sent an unexpected reply."},
      {FakeReply::text("nope"), "The provider sent a reply that is not JSON."}};
  for (const auto& [reply, message] : broken) {
    fake().reply("POST", kHost, kPath, reply);
    const MorviError error =
        thrownError([&] { plausible::query(plausible::kPublicBase, "k", Json::object()); });
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), message);
  }
}

TEST_F(PlausibleConnectorTest, ListsStoredSitesWithTheirIconHosts) {
  const auto projects = connector.listProjects(at({{"sites", "Shop.Example.com,,intranet,"}}));
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].externalId, "Shop.Example.com");
  EXPECT_EQ(projects[0].name, "Shop.Example.com");
  EXPECT_EQ(projects[0].detail, "");
  EXPECT_EQ(projects[0].meta, (StringMap{{"domain", "shop.example.com"}}));
  EXPECT_EQ(projects[1].externalId, "intranet");
  EXPECT_TRUE(projects[1].meta.empty());
  EXPECT_TRUE(connector.listProjects(at()).empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(PlausibleConnectorTest, Catalogue) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "plausible");
  EXPECT_TRUE(info.realtime);
  ASSERT_EQ(info.metrics.size(), 5u);
  EXPECT_EQ(info.metrics[0].kinds, (std::vector<std::string>{"total", "series", "realtime"}));
  EXPECT_TRUE(info.metrics[3].lowerIsBetter);
  EXPECT_EQ(info.metrics[4].unit, MetricUnit::duration);
  ASSERT_EQ(info.fields.size(), 3u);
  EXPECT_TRUE(info.fields[0].secret);
  EXPECT_TRUE(info.fields[2].optional);
  EXPECT_EQ(info.fields[2].placeholder, "https://plausible.io");
}

}  // namespace morvi::plausible_test
