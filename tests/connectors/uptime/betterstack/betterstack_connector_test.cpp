/*
 * Exercises the connector's catalogue, connecting, project listing and dashboard links, and the
 * API helpers that page through monitors and turn incidents into outages. Replies are queued on a
 * fake server and used up in order, so a test queues its pages in the order they will be asked
 * for. Connecting reads a single page, while listing follows each page's "next" link up to a cap
 * and reports when it stopped short. Cases run in a loop reset the fake first, so that request
 * counts and leftover replies do not carry over.
 */
#include "connectors/uptime/betterstack/betterstack_connector.h"

#include <gtest/gtest.h>

#include "connectors/uptime/betterstack/betterstack_api.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::betterstack_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

// Besides being the host asked, this is the one host a "next" link may lead to.
constexpr const char* kHost = "uptime.betterstack.com";
constexpr const char* kMonitors = "/api/v2/monitors";

// The id is Json so that a test can send a number, which the listing must leave out.
Json monitor(Json id, Json attributes) {
  return {{"id", std::move(id)}, {"attributes", std::move(attributes)}};
}

// The default null `next` marks the last page.
Json page(Json items, Json next = nullptr) {
  return {{"data", std::move(items)}, {"pagination", {{"next", std::move(next)}}}};
}

// The token given to the base class is the secret that at() puts into the fetch context.
// GoogleTest builds a new fixture for each test, so the connector carries nothing from one to the
// next.
class BetterStackTest : public AnalyticsConnectorTest {
 protected:
  BetterStackTest()
      : AnalyticsConnectorTest("src-bs", Provider::betterstack, {{"token", "bs-token-1"}}, "mon-1") {}

  BetterStackConnector connector;
};

TEST_F(BetterStackTest, Catalogue) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "betterstack");
  EXPECT_EQ(connectText(info.connect), "key");
  EXPECT_TRUE(info.realtime);
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 3, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.metrics.size(), 5u);
  // Whole definitions are compared by position, so reordering the metrics or changing any of these
  // fields fails the test.
  EXPECT_EQ(info.metrics[0], (MetricDef{.id = "uptime",
                                        .name = "Uptime",
                                        .unit = MetricUnit::percent,
                                        .kinds = {"total"},
                                        .lowerIsBetter = false,
                                        .percent = PercentKind::share}));
  EXPECT_EQ(info.metrics[3], (MetricDef{.id = "monitors_down",
                                        .name = "Monitors down",
                                        .unit = MetricUnit::count,
                                        .kinds = {"total", "realtime"},
                                        .lowerIsBetter = true}));
  EXPECT_EQ(info.metrics[4], (MetricDef{.id = "response_time",
                                        .name = "Response time",
                                        .unit = MetricUnit::duration,
                                        .kinds = {"total"},
                                        .lowerIsBetter = true}));
  // The incident list hangs on the downtime metric, so it is asked for as a breakdown of
  // "downtime" and not of "incidents".
  EXPECT_EQ(
      info.dimensions,
      (std::vector<DimensionDef>{{.id = "incidents", .name = "Recent incidents", .metrics = {"downtime"}}}));
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_EQ(info.fields[0].id, "token");
  EXPECT_TRUE(info.fields[0].secret);
}

TEST_F(BetterStackTest, ConnectProbesOnePageAndCountsIt) {
  // The token is trimmed first; one made of blanks is refused before any request goes out.
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", " \n "}});
            }).message(),
            "Paste a Better Stack API token.");
  EXPECT_TRUE(fake().requests().empty());

  // The reply announces a further page, yet one request is expected below: connecting checks the
  // token and does not read the whole list, so its note counts the monitors of the first page.
  fake().reply(
      "GET", kHost, kMonitors,
      FakeReply::json(page({monitor("1", {{"team_name", "Acme"}})}, "https://uptime.betterstack.com/x")));
  // The trimmed token is what gets stored and sent. The account name comes from the monitor's
  // team_name.
  const Connected one = connector.connect({{"token", " bs-token-1 "}});
  EXPECT_EQ(one.account, "Acme");
  EXPECT_EQ(one.secrets, (StringMap{{"token", "bs-token-1"}}));
  EXPECT_EQ(one.note, "Token reads 1 monitor.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "per_page=250");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer bs-token-1");

  // An empty list still proves that the token works; with no monitor to take a team name from, the
  // account gets the service's name.
  fake().reply("GET", kHost, kMonitors, FakeReply::json(page(Json::array())));
  const Connected none = connector.connect({{"token", "bs-token-1"}});
  EXPECT_EQ(none.account, "Better Stack");
  EXPECT_EQ(none.note, "Token reads 0 monitors.");

  // A refused token carries the provider's own words, and the rate limit passes on its wait of 30
  // seconds. A body that is not JSON and JSON of the wrong shape give different messages.
  expectConnectFailures(
      connector, kHost, kMonitors, {{"token", "t"}},
      {{FakeReply::json({{"errors", "Invalid token"}}, 401), Kind::auth,
        "Better Stack refused the credentials: Invalid token"},
       {FakeReply::rateLimited("30"), Kind::rateLimited, "Better Stack is rate limiting requests.", 30},
       {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
       {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."}});
}

TEST_F(BetterStackTest, ListsAllMonitorsThenEachMonitorWithAStringId) {
  // Monitor 12 has a numeric id and is skipped, so "All monitors" counts 2 over both pages.
  // Monitor 13 has no name and shows its URL instead. The domain is the URL's host in lower case.
  fake().reply("GET", kHost, kMonitors,
               FakeReply::json(page(
                   {monitor("11", {{"pronounceable_name", "Shop"}, {"url", "https://Shop.example.com/"}}),
                    monitor(12, {{"pronounceable_name", "numeric id"}})},
                   "https://uptime.betterstack.com/api/v2/monitors?page=2")));
  fake().reply("GET", kHost, kMonitors,
               FakeReply::json(page({monitor("13", {{"url", "https://api.example.org"}})})));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{{.externalId = "all", .name = "All monitors", .detail = "2 monitors"},
                                        {.externalId = "11",
                                         .name = "Shop",
                                         .detail = "https://Shop.example.com/",
                                         .meta = {{"domain", "shop.example.com"}}},
                                        {.externalId = "13",
                                         .name = "https://api.example.org",
                                         .detail = "https://api.example.org",
                                         .meta = {{"domain", "api.example.org"}}}}));
  // The link is followed with its own query; per_page is not added again.
  EXPECT_EQ(fake().requests()[1].target, "/uptime.betterstack.com/api/v2/monitors?page=2");

  FetchContext noToken = at();
  noToken.secrets.clear();
  const MorviError missing = thrownError([&] { connector.listProjects(noToken); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Better Stack token is missing.");

  // "all" opens the list of monitors. An id is percent-encoded so that a slash in it cannot start
  // a new path segment.
  EXPECT_EQ(connector.dashboardURL(project("all"), {}), "https://uptime.betterstack.com/team/0/monitors");
  EXPECT_EQ(connector.dashboardURL(project("12/x"), {}),
            "https://uptime.betterstack.com/team/0/monitors/12%2Fx");
}

// A link the token may not follow ends the reading short of the list's end, so partial.
TEST_F(BetterStackTest, AListingStoppedAtItsCapSaysSo) {
  // Four pages are exactly the cap and end with a null link, so nothing was cut. With five, the
  // fourth page still names another, and the fifth reply is never asked for.
  for (const int pages : {4, 5}) {
    SCOPED_TRACE(pages);
    fake().reset();
    for (int n = 1; n <= pages; ++n) {
      const Json next =
          n < pages ? Json("https://uptime.betterstack.com/api/v2/monitors?page=" + std::to_string(n + 1))
                    : Json(nullptr);
      fake().reply("GET", kHost, kMonitors,
                   FakeReply::json(page({monitor(std::to_string(n), Json::object())}, next)));
    }
    const Listing listing = listed(connector, at());
    EXPECT_EQ(listing.projects.size(), 5u);  // "All monitors" and the first four
    EXPECT_EQ(listing.cutNotes, pages > 4
                                    ? std::vector<std::string>{"Shows the first 4 monitors; there are more."}
                                    : std::vector<std::string>{});
  }
}

// Each page holds one monitor, so `requests` is also the number of items expected. The links
// matter because following one sends the token to whatever host it names.
TEST_F(BetterStackTest, PagesFollowOnlyHttpsLinksOnTheApiHostUpToTheLimit) {
  struct Case {
    std::string name;
    std::vector<Json> nexts;  // each page's "next"; the list has as many pages
    int maxPages;
    size_t requests;
    bool partial;
  };
  const auto more = [](int page) {
    return Json("https://uptime.betterstack.com/api/v2/monitors?page=" + std::to_string(page));
  };
  // A link that is refused or lies beyond the limit makes the result partial, because more
  // monitors were announced. A `next` that is not text counts as no link, so that list is
  // complete. A limit of zero sends nothing and is partial, as nothing is known about the list.
  for (const Case& c : std::vector<Case>{
           {"null next", {nullptr}, 4, 1, false},
           {"three pages under a limit of four", {more(2), more(3), nullptr}, 4, 3, false},
           {"four pages and a fifth announced", {more(2), more(3), more(4), more(5)}, 4, 4, true},
           {"another host", {"https://evil.example.com/api/v2/monitors?page=2"}, 4, 1, true},
           {"plain http", {"http://uptime.betterstack.com/api/v2/monitors?page=2"}, 4, 1, true},
           {"another port", {"https://uptime.betterstack.com:8443/api/v2/monitors"}, 4, 1, true},
           {"a bare path", {"/api/v2/monitors?page=2"}, 4, 1, true},
           {"not text", {42}, 4, 1, false},
           {"limit zero", {}, 0, 0, true},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (size_t i = 0; i < c.nexts.size(); ++i) {
      fake().reply("GET", kHost, kMonitors,
                   FakeReply::json(page({monitor("m" + std::to_string(i), {})}, c.nexts[i])));
    }
    const UptimeKit::Paged paged = betterstack::monitors("t", c.maxPages);
    EXPECT_EQ(fake().requests().size(), c.requests);
    EXPECT_EQ(paged.items.size(), c.requests);
    EXPECT_EQ(paged.partial, c.partial);
  }
  for (const RecordedRequest& request : fake().requests()) EXPECT_EQ(request.host, kHost);
}

TEST_F(BetterStackTest, IncidentItemsAsOutages) {
  const auto outage = [](Json attributes) {
    return betterstack::outage({{"attributes", std::move(attributes)}});
  };
  // Without a start time there is no outage to place, so the item is dropped.
  EXPECT_EQ(outage({{"name", "API"}}), std::nullopt);
  // A null resolved_at means the outage is still open and has no end. An empty cause adds nothing
  // to the label, not even a colon.
  const auto named = outage(
      {{"started_at", "2026-05-10T08:00:00Z"}, {"resolved_at", nullptr}, {"name", "API"}, {"cause", ""}});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->label, "API");
  EXPECT_EQ(named->end, std::nullopt);
  // Times are accepted as epoch seconds as well as text; 1778400000 is the same moment as the text
  // above, and the end lies an hour later. Without a name the label starts with "Incident".
  const auto caused = outage({{"started_at", 1778400000}, {"resolved_at", 1778403600}, {"cause", "Timeout"}});
  ASSERT_TRUE(caused);
  EXPECT_EQ(caused->label, "Incident: Timeout");
  EXPECT_EQ(caused->end, 1778403600);

  // A fetch keeps hundreds of incidents: each label is cut to a row's length as it is read.
  const auto longName = outage(
      {{"started_at", 1778400000}, {"name", std::string(300, 'n')}, {"cause", std::string(1 << 20, 'c')}});
  ASSERT_TRUE(longName);
  // The label is capped at 120 characters, the ellipsis counting as one: 119 + 1. The name alone
  // fills it, so none of the cause is left.
  EXPECT_EQ(longName->label, std::string(119, 'n') + "\u2026");
  const auto longCause =
      outage({{"started_at", 1778400000}, {"name", "API"}, {"cause", std::string(1 << 20, 'c')}});
  // "API: " takes 5 characters, which leaves 114 of the cause and the ellipsis: 5 + 114 + 1 = 120.
  EXPECT_EQ(longCause->label, "API: " + std::string(114, 'c') + "\u2026");
}

}  // namespace morvi::betterstack_test
