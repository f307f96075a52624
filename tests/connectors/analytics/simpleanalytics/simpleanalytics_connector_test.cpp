/*
 * Runs the Simple Analytics connector against a fake HTTP server and checks its catalogue entry,
 * its form checks and what connecting sends and returns. A test scripts replies on fake(), calls
 * the connector, then reads the recorded requests to compare path, query and headers. Connecting
 * has two routes: typed site domains are probed one by one, while a user ID without sites loads
 * the website list instead. Both end in the same comma-joined "sites" value, which listProjects
 * later splits into projects.
 */
#include "connectors/analytics/simpleanalytics/simpleanalytics_connector.h"

#include <gtest/gtest.h>

#include "support/analytics_connector_test.h"

namespace morvi::simpleanalytics_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "simpleanalytics.com";
constexpr const char* kKey = "sa_api_key_abc";

class SimpleAnalyticsTest : public AnalyticsConnectorTest {
 protected:
  SimpleAnalyticsTest()
      : AnalyticsConnectorTest("src-sa", Provider::simpleanalytics, {{"key", kKey}}, "site-1") {}

  // Today as the probes ask for it: the computer's clock in Berlin.
  static std::string todayKey() {
    // The probe query names Europe/Berlin as its timezone, so the day must be cut there as well.
    // At 23:30 UTC Berlin is already on the next date, and a key taken in UTC would not match.
    const TimeZone berlin = *Days::zone(kAnalyticsZone);
    return Days::string(static_cast<double>(std::time(nullptr)), berlin);
  }

  SimpleAnalyticsConnector connector;
};

TEST_F(SimpleAnalyticsTest, CatalogueProjectsAndDashboard) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "simpleanalytics");
  EXPECT_EQ(info.blurb, "Visitors, pageviews, top pages, referrers and countries");
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 5, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.dimensions.size(), 3u);
  EXPECT_EQ(info.dimensions[1],
            (DimensionDef{.id = "sources", .name = "Top referrers", .metrics = {"visitors", "pageviews"}}));
  ASSERT_EQ(info.fields.size(), 3u);
  EXPECT_EQ(info.fields[0].placeholder, "sa_api_key_...");
  EXPECT_TRUE(info.fields[0].secret);

  // The empty piece between the two commas yields no project, so three pieces become two projects.
  EXPECT_EQ(
      connector.listProjects(at({{"sites", "a.com,,b.org"}})),
      (std::vector<RemoteProject>{{.externalId = "a.com", .name = "a.com", .meta = {{"domain", "a.com"}}},
                                  {.externalId = "b.org", .name = "b.org", .meta = {{"domain", "b.org"}}}}));
  EXPECT_TRUE(connector.listProjects(at()).empty());
  EXPECT_EQ(connector.dashboardURL(project("a.com"), SourceRecord{}), "https://simpleanalytics.com/a.com");
}

TEST_F(SimpleAnalyticsTest, ConnectChecksTheFormFirst) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  // A key of blanks counts as empty, and a key or user ID needs its prefix. Neither "localhost"
  // nor "not_a/host!" survives as a site, which without a user ID leaves nothing to connect.
  const std::vector<Case> cases{
      {{{"key", "  "}, {"sites", "a.com"}}, "Paste a Simple Analytics API key."},
      {{{"key", "abc"}, {"sites", "a.com"}}, "A Simple Analytics API key starts with sa_api_key_."},
      {{{"key", kKey}, {"user", "42"}, {"sites", "a.com"}},
       "A Simple Analytics user ID starts with sa_user_id_."},
      {{{"key", kKey}, {"sites", "localhost, not_a/host!"}},
       "Add at least one site domain, or the user ID so the websites can be loaded."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SimpleAnalyticsTest, ConnectProbesEachTypedSiteForToday) {
  fake().replyAlways("GET", kHost, "/www.example.com.json", FakeReply::json({{"pageviews", 3}}));
  fake().replyAlways("GET", kHost, "/blog.example.org.json", FakeReply::json({{"pageviews", 3}}));
  const Connected connected =
      connector.connect({{"key", kKey + std::string("\n")},
                         {"user", " sa_user_id_9 "},
                         {"sites", "HTTPS://WWW.Example.com/blog, blog.example.org"}});
  EXPECT_EQ(connected.account, "Simple Analytics (2 sites)");
  EXPECT_EQ(connected.secrets, (StringMap{{"key", kKey}, {"user", "sa_user_id_9"}}));
  EXPECT_EQ(connected.meta, (StringMap{{"sites", "www.example.com,blog.example.org"}}));
  EXPECT_EQ(connected.note, "Key works for 2 sites.");

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/www.example.com.json");
  EXPECT_EQ(sent[0].query, "version=6&fields=pageviews&start=" + todayKey() + "&end=" + todayKey() +
                               "&timezone=Europe%2FBerlin&limit=1&info=false");
  EXPECT_EQ(sent[0].header("api-key"), kKey);
  EXPECT_EQ(sent[0].header("user-id"), "sa_user_id_9");

  fake().reset();
  // An empty object is enough for a probe to pass, so no figure has to be present. With one site
  // the account takes the site's name instead of a count.
  fake().reply("GET", kHost, "/a.com.json", FakeReply::json(Json::object()));
  const Connected one = connector.connect({{"key", kKey}, {"sites", "a.com"}});
  EXPECT_EQ(one.account, "a.com");
  EXPECT_EQ(one.note, "Key works for 1 site.");
  EXPECT_FALSE(fake().requests()[0].header("user-id").has_value());
}

TEST_F(SimpleAnalyticsTest, ConnectProbeFailures) {
  // A 404 becomes an invalid-form error naming the site, whereas a 401 is an auth error that
  // repeats the provider's message.
  expectConnectFailures(
      connector, kHost, "/a.com.json", {{"key", kKey}, {"sites", "a.com, b.com"}},
      {{FakeReply::json({{"message", "Not found"}}, 404), Kind::invalid,
        "Simple Analytics does not know the site a.com for this key."},
       {FakeReply::json({{"message", "Wrong key"}}, 401), Kind::auth,
        "Simple Analytics refused the credentials: Wrong key"},
       {FakeReply::rateLimited("20"), Kind::rateLimited, "Simple Analytics is rate limiting requests.", 20},
       {FakeReply::connectionLost(), Kind::network, "No connection to simpleanalytics.com."}});
  EXPECT_EQ(fake().requests().size(), 1u);  // b.com is not probed after a.com failed
}

TEST_F(SimpleAnalyticsTest, WebsiteListKeepsOnlyHostNames) {
  // Two of the six entries survive. A name with a slash would alter the request path built from
  // it, and one with a comma would split into two sites when the joined list is read back.
  // Capitals are kept here, unlike in typed sites.
  fake().reply("GET", kHost, "/api/websites",
               FakeReply::json({{"websites",
                                 {{{"hostname", "Shop.Example.com"}},
                                  {{"hostname", "evil.com/../api/websites"}},
                                  {{"hostname", "a.com,b.com"}},
                                  {{"hostname", 42}},
                                  {{"id", 1}},
                                  {{"hostname", "docs.example.com"}}}}}));
  const Connected connected = connector.connect({{"key", kKey}, {"user", "sa_user_id_9"}});
  EXPECT_EQ(connected.meta, (StringMap{{"sites", "Shop.Example.com,docs.example.com"}}));
  EXPECT_EQ(connected.account, "Simple Analytics (2 sites)");
  const auto sent = fake().requests();
  // Websites taken from the list are not probed one by one, so the listing is the sole request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("user-id"), "sa_user_id_9");

  // A list whose entries are unusable ends like an empty one, as "x/y" is no host name.
  for (const Json& reply : {Json{{"websites", Json::array()}}, Json{{"websites", {{{"hostname", "x/y"}}}}}}) {
    fake().reset();
    fake().reply("GET", kHost, "/api/websites", FakeReply::json(reply));
    const MorviError error = thrownError([&] {
      connector.connect({{"key", kKey}, {"user", "sa_user_id_9"}});
    });
    EXPECT_EQ(error.message(), "This Simple Analytics account has no websites yet.");
  }
}

}  // namespace morvi::simpleanalytics_test
