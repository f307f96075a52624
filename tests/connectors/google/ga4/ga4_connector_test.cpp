#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/google/ga4/ga4_api.h"
#include "connectors/google/ga4/ga4_fixture.h"

namespace morvi::ga4_test {

using Kind = MorviError::Kind;

std::vector<std::string> names(const std::vector<RemoteProject>& projects) {
  std::vector<std::string> list;
  for (const auto& project : projects) list.push_back(project.name);
  return list;
}

TEST_F(GA4Test, CataloguesDifferOnlyInNamesAndWords) {
  const ProviderInfo& web = connector.info();
  const ProviderInfo& app = GA4Connector(true).info();
  EXPECT_EQ(web.id, "ga4");
  EXPECT_EQ(web.name, "Google Analytics");
  EXPECT_EQ(web.blurb, "Users, sessions, views, key events and realtime active users");
  EXPECT_EQ(app.id, "firebase");
  EXPECT_EQ(app.name, "Firebase Analytics");
  EXPECT_EQ(app.blurb, "App users, sessions, events and realtime, through the linked Analytics property");
  EXPECT_EQ(web.metric("views")->name, "Views");
  EXPECT_EQ(app.metric("views")->name, "Screen views");
  EXPECT_EQ(web.dimensions[0].name, "Top pages");
  EXPECT_EQ(app.dimensions[0].name, "Top screens");

  ProviderInfo same = app;
  same.id = web.id;
  same.name = web.name;
  same.blurb = web.blurb;
  same.metrics[3].name = "Views";
  same.dimensions[0].name = "Top pages";
  EXPECT_EQ(same.toJson(), web.toJson());

  std::vector<std::string> ids;
  for (const MetricDef& metric : web.metrics) {
    ids.push_back(metric.id);
    EXPECT_EQ(metric.sensitive, metric.id == "revenue");
    EXPECT_FALSE(metric.lowerIsBetter);
    EXPECT_EQ(ga4::metricNames().contains(metric.id), true);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"users", "new_users", "sessions", "views", "events", "conversions",
                                           "engagement_rate", "revenue"}));
  EXPECT_EQ(web.metric("users")->kinds, (std::vector<std::string>{"total", "series", "realtime"}));
  EXPECT_EQ(web.metric("engagement_rate")->unit, MetricUnit::percent);
  EXPECT_EQ(web.metric("revenue")->unit, MetricUnit::currency);
  EXPECT_EQ(web.dimensions[2],
            (DimensionDef{.id = "sources", .name = "Traffic sources", .metrics = {"sessions", "users"}}));
  EXPECT_EQ(connectText(web.connect), "oauth");
  EXPECT_EQ(web.limits,
            (ProviderLimits{.minIntervalMinutes = 1, .dailyQuota = std::nullopt, .daily = false}));
  EXPECT_TRUE(web.fields.empty());
  EXPECT_EQ(
      web.help,
      "Sign in with Google and approve read-only access. Morvilane never changes anything in your account.");
  EXPECT_TRUE(web.realtime);
  EXPECT_EQ(web.realtime, web.anyMetricIsRealtime());
  EXPECT_EQ(ga4::metricNames().at("conversions"), "keyEvents");
}

TEST_F(GA4Test, LinksToThePropertysHomeReport) {
  for (const GA4Connector& any : {GA4Connector(false), GA4Connector(true)}) {
    EXPECT_EQ(any.dashboardURL(project("123456"), SourceRecord{}),
              "https://analytics.google.com/analytics/web/#/p123456/reports/intelligenthome");
  }
}

TEST_F(GA4Test, ListsEveryPageOfPropertiesInServiceOrderWithTheirHosts) {
  fake().reply(
      "GET", kAdminHost, kSummariesPath,
      FakeReply::json(summaries(
          {account("Acme", {property("30", "Zeta shop"), property("7"), {{"displayName", "no property"}}}),
           account(nullptr, {property("12", "Blog")}),
           {{"displayName", "Empty account"}}},
          "page 2")));
  fake().reply("GET", kAdminHost, kSummariesPath,
               FakeReply::json(summaries({account("Other", {property("9", "Alpha")})})));
  fake().reply("GET", kAdminHost, streamsPath("30"),
               streams({appStream("IOS_APP_DATA_STREAM", "iOS"), webStream("https://Shop.Example.com/path/"),
                        webStream("https://later.example.org")}));
  fake().reply("GET", kAdminHost, streamsPath("7"),
               streams({webStream("not an address"), webStream("https://b.example.com")}));
  fake().reply("GET", kAdminHost, streamsPath("12"), streams({appStream("ANDROID_APP_DATA_STREAM", "A")}));
  fake().reply("GET", kAdminHost, streamsPath("9"),
               FakeReply::json({{"error", {{"message", "denied"}}}}, 403));

  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 4u);
  EXPECT_EQ(projects[0], (RemoteProject{.externalId = "30",
                                        .name = "Zeta shop",
                                        .detail = "Acme",
                                        .meta = {{"domain", "shop.example.com"}}}));
  EXPECT_EQ(projects[1], (RemoteProject{.externalId = "7", .name = "7", .detail = "Acme", .meta = {}}));
  EXPECT_EQ(projects[2], (RemoteProject{.externalId = "12", .name = "Blog", .detail = "", .meta = {}}));
  EXPECT_EQ(projects[3], (RemoteProject{.externalId = "9", .name = "Alpha", .detail = "Other", .meta = {}}));

  const auto summaryRequests = sentTo(kSummariesPath);
  ASSERT_EQ(summaryRequests.size(), 2u);
  EXPECT_EQ(summaryRequests[0].query, "pageSize=200");
  EXPECT_EQ(summaryRequests[1].query, "pageSize=200&pageToken=page%202");
  const auto all = sortedTo(kAdminHost);
  ASSERT_EQ(all.size(), 6u);
  for (const auto& request : all) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("authorization"), "Bearer ya29.good");
    if (request.path != kSummariesPath) {
      EXPECT_EQ(request.query, "pageSize=20") << request.path;
    }
  }
}

// The service decides the property ids; one that is not a plain number stays inside its own path.
TEST_F(GA4Test, PropertyIdsArePercentEncodedInPaths) {
  fake().reply("GET", kAdminHost, kSummariesPath,
               FakeReply::json(summaries({account("Acme", {{{"property", "properties/../accounts/5?x"}}})})));
  fake().reply("GET", kAdminHost, "/v1beta/properties/..%2Faccounts%2F5%3Fx/dataStreams",
               streams({webStream("https://a.example.com")}));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].externalId, "../accounts/5?x");
  EXPECT_EQ(projects[0].meta, (StringMap{{"domain", "a.example.com"}}));
}

// A service that pages forever cannot hold the listing: an empty or repeated page token ends it,
// and so does the page cap; the properties read so far are offered.
TEST_F(GA4Test, AccountPagingEndsOnBadTokensAndAtItsCap) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;  // the nextPageToken of each page in turn
    size_t pages;
  };
  std::vector<std::string> endless;
  for (int i = 0; i < 80; ++i) endless.push_back("t" + std::to_string(i));
  for (const Case& c : std::vector<Case>{{"empty token", {"a", ""}, 2},
                                         {"token repeated at once", {"a", "a"}, 2},
                                         {"token repeated later", {"a", "b", "a", "c"}, 3},
                                         {"endless tokens", endless, 50}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (size_t page = 0; page < c.tokens.size(); ++page) {
      Json reply = summaries({account("A", {property(std::to_string(page), "P")})});
      reply["nextPageToken"] = c.tokens[page];
      fake().reply("GET", kAdminHost, kSummariesPath, FakeReply::json(reply));
    }
    fake().replyAlways("GET", kAdminHost, "/v1beta/properties/" + std::string("0") + "/dataStreams",
                       streams({}));
    FetchContext ctx = context();
    const auto projects = connector.listProjects(ctx);
    EXPECT_EQ(sentTo(kSummariesPath).size(), c.pages);
    EXPECT_EQ(projects.size(), c.pages);
  }
}

// Many properties fan out to their stream requests a few at a time; each host lands on its own
// property.
TEST_F(GA4Test, HostsOfManyPropertiesLandOnTheirOwnProperties) {
  Json properties = Json::array();
  for (int i = 0; i < 40; ++i) {
    properties.push_back(property(std::to_string(i), "P" + std::to_string(i)));
    fake().reply("GET", kAdminHost, streamsPath(std::to_string(i)),
                 streams({webStream("https://site" + std::to_string(i) + ".example.com")}));
  }
  fake().reply("GET", kAdminHost, kSummariesPath, FakeReply::json(summaries({account("A", properties)})));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(projects[i].externalId, std::to_string(i));
    EXPECT_EQ(projects[i].meta.at("domain"), "site" + std::to_string(i) + ".example.com");
  }
}

// The stream look-ups of an account with many properties keep only a few requests open: while
// none is answered no further one starts, and once the listing is stopped none is sent at all.
TEST_F(GA4Test, StreamLookUpsRunAFewAtATime) {
  Json properties = Json::array();
  for (int i = 0; i < 40; ++i) {
    properties.push_back(property(std::to_string(i)));
    fake().replyAlways("GET", kAdminHost, streamsPath(std::to_string(i)), FakeReply::never());
  }
  fake().reply("GET", kAdminHost, kSummariesPath, FakeReply::json(summaries({account("A", properties)})));
  std::stop_source stop;
  FetchContext ctx = context();
  ctx.stop = stop.get_token();
  auto listing = std::async(std::launch::async, [&] { return connector.listProjects(ctx); });
  EXPECT_TRUE(fake().waitForRequests(7));
  stop.request_stop();
  EXPECT_EQ(listing.get().size(), 40u);
  EXPECT_EQ(fake().requests().size(), 7u);
  fake().reset();
}

// One account summary holding far more properties than a listing keeps, in the shape of the Admin
// API reference's AccountSummary and PropertySummary
// (https://developers.google.com/analytics/devguides/config/admin/v1/rest/v1beta/accountSummaries/list).
Json hugeAccount(int properties) {
  Json list = Json::array();
  for (int i = 0; i < properties; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "P%04d", i);
    list.push_back({{"property", "properties/" + std::to_string(i)},
                    {"displayName", name},
                    {"propertyType", "PROPERTY_TYPE_ORDINARY"},
                    {"parent", "accounts/1000"}});
  }
  return {{"accountSummaries",
           {{{"name", "accountSummaries/1000"},
             {"account", "accounts/1000"},
             {"displayName", "Acme"},
             {"propertySummaries", std::move(list)}}}}};
}

size_t streamRequests() {
  size_t count = 0;
  for (const auto& request : FakeProvider::shared().requests())
    count += request.path.ends_with("/dataStreams") ? 1 : 0;
  return count;
}

TEST_F(GA4Test, AHugeAccountIsListedInPartAndSaysSo) {
  fake().reply("GET", kAdminHost, kSummariesPath, FakeReply::json(hugeAccount(1200)));
  fake().reply("GET", kAdminHost, streamsPath("5"), streams({webStream("https://shop.example.com")}));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 1000u);
  EXPECT_EQ(streamRequests(), 100u);
  EXPECT_EQ(projects[5].meta.at("domain"), "shop.example.com");
  EXPECT_EQ(projects[0].detail, "Acme");
  EXPECT_EQ(projects[999], (RemoteProject{.externalId = "999",
                                          .name = "P0999",
                                          .detail = "Acme \u00B7 more properties not listed",
                                          .meta = {}}));
}

TEST_F(FirebaseTest, PropertiesBeyondTheLookUpsAreOfferedUnchecked) {
  fake().reply("GET", kAdminHost, kSummariesPath, FakeReply::json(hugeAccount(1200)));
  fake().reply("GET", kAdminHost, streamsPath("5"), streams({appStream("IOS_APP_DATA_STREAM", "iPhone")}));
  const auto projects = connector.listProjects(context());
  EXPECT_EQ(streamRequests(), 100u);
  // The checked ones without app streams are left out; the unchecked ones are offered, marked.
  ASSERT_EQ(projects.size(), 901u);
  EXPECT_EQ(projects[0], (RemoteProject{.externalId = "5", .name = "P0005", .detail = "iPhone", .meta = {}}));
  EXPECT_EQ(
      projects[1],
      (RemoteProject{.externalId = "100", .name = "P0100", .detail = "app streams not checked", .meta = {}}));
  EXPECT_EQ(projects.back().detail, "app streams not checked \u00B7 more properties not listed");
}

TEST_F(FirebaseTest, OffersOnlyPropertiesWithAppStreamsSortedByName) {
  fake().reply("GET", kAdminHost, kSummariesPath,
               FakeReply::json(summaries({account(
                   "Acme", {property("1", "beta"), property("2", "Web only"), property("3", "Alpha"),
                            property("4", "Beta"), property("5", "Broken"), property("6", "Nameless")})})));
  fake().reply("GET", kAdminHost, streamsPath("1"), streams({appStream("ANDROID_APP_DATA_STREAM", "b")}));
  fake().reply("GET", kAdminHost, streamsPath("2"), streams({webStream("https://x.example.com")}));
  fake().reply("GET", kAdminHost, streamsPath("3"),
               streams({appStream("IOS_APP_DATA_STREAM", "A"), webStream("https://x.example.com"),
                        appStream("ANDROID_APP_DATA_STREAM", 5), appStream("ANDROID_APP_DATA_STREAM", "B"),
                        appStream("IOS_APP_DATA_STREAM", "C")}));
  fake().reply("GET", kAdminHost, streamsPath("4"), streams({appStream("IOS_APP_DATA_STREAM", "iPhone")}));
  fake().reply("GET", kAdminHost, streamsPath("5"), FakeReply::text("", 500));
  fake().reply("GET", kAdminHost, streamsPath("6"), streams({appStream("IOS_APP_DATA_STREAM")}));

  const auto projects = connector.listProjects(context());
  EXPECT_EQ(names(projects), (std::vector<std::string>{"Alpha", "Beta", "Nameless", "beta"}));
  ASSERT_EQ(projects.size(), 4u);
  EXPECT_EQ(projects[0], (RemoteProject{.externalId = "3", .name = "Alpha", .detail = "A, B", .meta = {}}));
  EXPECT_EQ(projects[1].detail, "iPhone");
  EXPECT_EQ(projects[2].detail, "");
  for (const auto& request : sortedTo(kAdminHost)) {
    if (request.path != kSummariesPath) {
      EXPECT_EQ(request.query, "pageSize=50");
    }
  }
}

TEST_F(GA4Test, FailedListingsNameTheService) {
  for (const bool firebase : {false, true}) {
    const GA4Connector any(firebase);
    for (const ExpectedError& c : mappedFailures(firebase ? "Firebase" : "Google Analytics")) {
      fake().reset();
      fake().reply("GET", kAdminHost, kSummariesPath, FakeReply::json(summaries({}, "next")));
      fake().reply("GET", kAdminHost, kSummariesPath, c.reply);
      expectError(thrownError([&] { any.listProjects(context()); }), c);
    }
  }
}

TEST_F(GA4Test, ATokenThatCannotBeRenewedEndsTheListingUnrequested) {
  fake().reply("POST", "oauth2.googleapis.com", "/token", FakeReply::json({{"error", "invalid_grant"}}, 400));
  const MorviError error = thrownError([&] { connector.listProjects(expired()); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "Google access was revoked or has expired. Sign in again.");
  EXPECT_EQ(fake().requests().size(), 1u);
}

}  // namespace morvi::ga4_test
