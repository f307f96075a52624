#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/google/google_connector_test.h"
#include "connectors/google/searchconsole/search_console_connector.h"

namespace morvi::searchconsole_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kSearchConsoleHost = "www.googleapis.com";
constexpr const char* kSitesPath = "/webmasters/v3/sites";
constexpr const char* kSearchConsoleUnoffered = "This source does not offer that metric in this shape.";

class SearchConsoleTest : public GoogleConnectorTest {
 protected:
  SearchConsoleTest() : GoogleConnectorTest(Provider::gsc, "prj_gsc") {}

  static Json entry(const Json& site, const Json& level = "siteOwner") {
    Json e{{"siteUrl", site}};
    if (!level.is_null()) e["permissionLevel"] = level;
    return e;
  }

  SearchConsoleConnector connector;
};

TEST_F(SearchConsoleTest, CatalogueAndLink) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "gsc");
  EXPECT_EQ(info.name, "Google Search Console");
  EXPECT_EQ(connectText(info.connect), "oauth");
  EXPECT_EQ(info.blurb, "Search clicks, impressions, click rate, position, top queries and pages");
  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) {
    ids.push_back(metric.id);
    EXPECT_EQ(metric.kinds, (std::vector<std::string>{"total", "series"}));
    EXPECT_FALSE(metric.sensitive);
    EXPECT_EQ(metric.lowerIsBetter, metric.id == "position");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"clicks", "impressions", "ctr", "position"}));
  EXPECT_EQ(info.metric("ctr")->unit, MetricUnit::percent);
  EXPECT_EQ(info.metric("position")->unit, MetricUnit::position);
  EXPECT_EQ(info.metric("position")->name, "Average position");
  ASSERT_EQ(info.dimensions.size(), 3u);
  EXPECT_EQ(info.dimensions[0],
            (DimensionDef{.id = "queries", .name = "Top queries", .metrics = {"clicks", "impressions"}}));
  EXPECT_EQ(info.dimensions[2].id, "countries");
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 60, .dailyQuota = std::nullopt, .daily = true}));
  EXPECT_TRUE(info.fields.empty());
  EXPECT_FALSE(info.realtime);
  EXPECT_EQ(info.help,
            "Uses the same Google sign-in as Analytics, with read-only access. Search data arrives two to "
            "three days late.");
  EXPECT_EQ(connector.dashboardURL(project("sc-domain:example.com"), SourceRecord{}),
            "https://search.google.com/search-console/performance/"
            "search-analytics?resource_id=sc-domain%3Aexample.com");
  EXPECT_EQ(connector.dashboardURL(project("https://www.example.com/blog/"), SourceRecord{}),
            "https://search.google.com/search-console/performance/"
            "search-analytics?resource_id=https%3A%2F%2Fwww.example.com%2Fblog%2F");
}

TEST_F(SearchConsoleTest, ListsVerifiedSitesByName) {
  fake().reply("GET", kSearchConsoleHost, kSitesPath,
               FakeReply::json({{"siteEntry",
                                 {entry("sc-domain:Example.com"),
                                  entry("https://www.example.com/"),
                                  entry("http://example.com/blog/", "siteRestrictedUser"),
                                  entry("https://hidden.example.com/", "siteUnverifiedUser"),
                                  entry(42),
                                  {{"permissionLevel", "siteOwner"}},
                                  entry("https://z.example.com/", nullptr),
                                  entry("https://example.com/"),
                                  entry("https://Example.com/")}}}));
  const auto projects = connector.listProjects(context());
  std::vector<std::string> names;
  for (const auto& p : projects) names.push_back(p.name);
  // The Domain property and the URL-prefix property of one site are named apart.
  EXPECT_EQ(names, (std::vector<std::string>{"Example.com", "Example.com (domain)", "example.com",
                                             "example.com/blog", "www.example.com", "z.example.com"}));
  EXPECT_EQ(projects[1], (RemoteProject{.externalId = "sc-domain:Example.com",
                                        .name = "Example.com (domain)",
                                        .detail = "Domain property",
                                        .meta = {{"domain", "example.com"}}}));
  EXPECT_EQ(projects[0].externalId, "https://Example.com/");
  EXPECT_EQ(projects[3], (RemoteProject{.externalId = "http://example.com/blog/",
                                        .name = "example.com/blog",
                                        .detail = "URL prefix",
                                        .meta = {{"domain", "example.com"}}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.good");
}

TEST_F(SearchConsoleTest, ListingWithoutUsableEntriesIsEmpty) {
  for (const Json& reply : {Json::object(), Json{{"siteEntry", "x"}}, Json{{"siteEntry", {entry("a"), 5}}}}) {
    fake().reset();
    fake().reply("GET", kSearchConsoleHost, kSitesPath, FakeReply::json(reply));
    EXPECT_TRUE(connector.listProjects(context()).empty()) << reply.dump();
  }
}

TEST_F(SearchConsoleTest, FailedListingsAreMapped) {
  for (const ExpectedError& c : mappedFailures("Search Console")) {
    fake().reset();
    fake().reply("GET", kSearchConsoleHost, kSitesPath, c.reply);
    expectError(thrownError([&] { connector.listProjects(context()); }), c);
  }
  fake().reset();
  const MorviError error = thrownError([&] { connector.listProjects(expired()); });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "Google's sign-in service did not answer.");
}

}  // namespace morvi::searchconsole_test
