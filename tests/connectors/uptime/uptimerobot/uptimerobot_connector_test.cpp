/*
 * Runs the UptimeRobot client against scripted replies: checking a key, listing monitors,
 * following page links and turning raw incidents into labelled outages. Replies are queued by
 * method, host and path and are used up in order, while the requests sent are recorded for the
 * test to inspect. Cases that count requests call reset() first, or leftovers of the case before
 * would be counted or answered with. The monitor pager reports a list that stopped before its end
 * as partial, and the connector turns that into a note for the user.
 */
#include "connectors/uptime/uptimerobot/uptimerobot_connector.h"

#include <gtest/gtest.h>

#include "connectors/uptime/uptimerobot/uptimerobot_api.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::uptimerobot_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.uptimerobot.com";

class UptimeRobotTest : public AnalyticsConnectorTest {
 protected:
  UptimeRobotTest() : AnalyticsConnectorTest("src-ur", Provider::uptimerobot, {{"key", "ur-key-1"}}, "p") {}

  UptimeRobotConnector connector;
};

TEST_F(UptimeRobotTest, ConnectReadsTheAccount) {
  // A missing key is refused before anything is sent, which the empty request log confirms.
  EXPECT_EQ(thrownError([&] { connector.connect({}); }).message(), "Paste an UptimeRobot API key.");
  EXPECT_TRUE(fake().requests().empty());

  struct Case {
    Json reply;
    std::string account;
    std::string note;
  };
  // The count may come as text and is cut to a whole number, so "7.9" reads as 7. A missing count
  // or one too large to be a count reads as 0, and without an email the service's name stands for
  // the account.
  for (const Case& c : std::vector<Case>{
           {{{"email", "ops@example.com"}, {"monitorsCount", 1}}, "ops@example.com", "Key reads 1 monitor."},
           {{{"monitorsCount", "7.9"}}, "UptimeRobot", "Key reads 7 monitors."},
           {Json::object(), "UptimeRobot", "Key reads 0 monitors."},
           {{{"monitorsCount", 1e300}}, "UptimeRobot", "Key reads 0 monitors."},
       }) {
    fake().reply("GET", kHost, "/v3/user/me", FakeReply::json(c.reply));
    // The pasted key has a space before it and a line break after it. Both must be gone from the
    // secrets handed back and from the Authorization header, where a line break is not allowed.
    const Connected connected = connector.connect({{"key", " ur-key-1\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "ur-key-1"}}));
  }
  EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer ur-key-1");

  // The service's own message is added to a refusal. For a rate limit, the wait the reply names
  // must reach the error as a number, here 12.
  expectConnectFailures(
      connector, kHost, "/v3/user/me", {{"key", "k"}},
      {{FakeReply::json({{"message", "bad key"}}, 401), Kind::auth,
        "UptimeRobot refused the credentials: bad key"},
       {FakeReply::rateLimited("12"), Kind::rateLimited, "UptimeRobot is rate limiting requests.", 12}});
}

TEST_F(UptimeRobotTest, ListsMonitorsByTheirNumbers) {
  // An id may be a number or text. The entry without an id and the one whose id is too large are
  // dropped, so four entries give two monitors.
  fake().reply(
      "GET", kHost, "/v3/monitors",
      FakeReply::json({{"data",
                        {{{"id", 779}, {"friendlyName", "Shop"}, {"url", "https://shop.example.com"}},
                         {{"id", "780"}, {"url", "https://api.example.com/health"}},
                         {{"friendlyName", "no id"}},
                         {{"id", 1e300}}}},
                       {"nextLink", nullptr}}));
  // The entry for the whole account comes first and counts only the monitors kept. A monitor
  // without a friendly name goes by its URL, and the domain is the host of that URL without its
  // path.
  EXPECT_EQ(connector.listProjects(context()),
            (std::vector<RemoteProject>{{.externalId = "all", .name = "All monitors", .detail = "2 monitors"},
                                        {.externalId = "779",
                                         .name = "Shop",
                                         .detail = "https://shop.example.com",
                                         .meta = {{"domain", "shop.example.com"}}},
                                        {.externalId = "780",
                                         .name = "https://api.example.com/health",
                                         .detail = "https://api.example.com/health",
                                         .meta = {{"domain", "api.example.com"}}}}));
  EXPECT_EQ(fake().requests()[0].query, "limit=200");
  // "all" is no monitor number, so it leads to the list of monitors instead of a page of its own.
  EXPECT_EQ(connector.dashboardURL(project("all"), {}), "https://dashboard.uptimerobot.com/monitors");
  EXPECT_EQ(connector.dashboardURL(project("779"), {}), "https://dashboard.uptimerobot.com/monitors/779");
}

TEST_F(UptimeRobotTest, NextLinksStayOnTheApiHostUnderV3) {
  struct Case {
    std::string name;
    Json link;
    std::optional<std::string> nextTarget;  // the second request, when one is made
  };
  // A request for a page carries the key, so a next link is followed only over https and on the
  // API host. A relative link gets that host, and "/v3" is put in front when it is missing but not
  // doubled when it is there.
  for (const Case& c : std::vector<Case>{
           {"path with /v3", "/v3/monitors?cursor=2", "/api.uptimerobot.com/v3/monitors?cursor=2"},
           {"path without /v3", "/monitors?cursor=2", "/api.uptimerobot.com/v3/monitors?cursor=2"},
           {"absolute on the host", "https://api.uptimerobot.com/v3/monitors?cursor=2",
            "/api.uptimerobot.com/v3/monitors?cursor=2"},
           {"another host", "https://evil.example.com/v3/monitors?cursor=2", std::nullopt},
           {"plain http", "http://api.uptimerobot.com/v3/monitors?cursor=2", std::nullopt},
           {"empty", "", std::nullopt},
           {"null", nullptr, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kHost, "/v3/monitors",
                 FakeReply::json({{"data", {{{"id", 1}}}}, {"nextLink", c.link}}));
    // This second page is queued in every case. Where the link is not followed it stays unused
    // until the next reset.
    fake().reply("GET", kHost, "/v3/monitors", FakeReply::json({{"data", {{{"id", 2}}}}}));
    // The last argument is the most pages to read.
    const UptimeKit::Paged paged = uptimerobot::monitors("k", {}, 5);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), c.nextTarget ? 2u : 1u);
    if (c.nextTarget) {
      EXPECT_EQ(sent[1].target, *c.nextTarget);
    }
    // Each page holds one monitor, so the number of items must equal the number of requests.
    EXPECT_EQ(paged.items.size(), sent.size());
    // A link it may not follow leaves the list short of its end.
    EXPECT_EQ(paged.partial, c.link.is_string() && !c.link.get<std::string>().empty() && !c.nextTarget);
  }

  fake().reset();
  // Every page names a next one, so only the cap can end the reading: five of the six pages are
  // read, and the link on the fifth marks the list as partial.
  for (int page = 1; page <= 6; ++page) {
    fake().reply("GET", kHost, "/v3/monitors",
                 FakeReply::json({{"data", {{{"id", page}}}}, {"nextLink", "/monitors?c=" + std::to_string(page)}}));
  }
  const UptimeKit::Paged capped = uptimerobot::monitors("k", {}, 5);
  EXPECT_EQ(capped.items.size(), 5u);
  EXPECT_TRUE(capped.partial);
  // With no page allowed, the result is a list cut short, not a complete list that happens to be
  // empty.
  EXPECT_TRUE(uptimerobot::monitors("k", {}, 0).partial);
}

TEST_F(UptimeRobotTest, AListingStoppedAtItsCapSaysSo) {
  // Both runs read five pages. With five the last link is null and the list is whole, while with
  // six the fifth page still names another, so only that run gets a note. Reaching the cap is not
  // by itself a cut.
  for (const int pages : {5, 6}) {
    SCOPED_TRACE(pages);
    fake().reset();
    for (int page = 1; page <= pages; ++page) {
      const Json next = page < pages ? Json("/monitors?c=" + std::to_string(page)) : Json(nullptr);
      fake().reply("GET", kHost, "/v3/monitors",
                   FakeReply::json({{"data", {{{"id", page}}}}, {"nextLink", next}}));
    }
    const Listing listing = listed(connector, context());
    EXPECT_EQ(listing.projects.size(), 6u);  // "All monitors" and the first five
    EXPECT_EQ(listing.cutNotes, pages > 5
                                    ? std::vector<std::string>{"Shows the first 5 monitors; there are more."}
                                    : std::vector<std::string>{});
  }
}

TEST_F(UptimeRobotTest, AverageAndIncidentLabels) {
  // The service gives milliseconds and the result is in seconds, so 250 becomes 0.25.
  EXPECT_EQ(uptimerobot::average({{"summary", {{"avg", 250}}}}), 0.25);
  // Zero data points mean nothing was measured, so the average beside them is ignored.
  EXPECT_EQ(uptimerobot::average({{"summary", {{"avg", 250}}}, {"data_points", 0}}), std::nullopt);
  // A summary of the wrong type reads as no average instead of raising an error.
  EXPECT_EQ(uptimerobot::average({{"summary", 250}}), std::nullopt);
  EXPECT_EQ(uptimerobot::average(Json::object()), std::nullopt);

  const Json shop{{"startedAt", "2026-05-14T06:00:00Z"},
                  {"reason", "Connection Timeout"},
                  {"monitor", {{"friendlyName", "Shop"}}}};
  // The second argument is the one monitor asked about, if there is one. Without it the label
  // names the monitor, as incidents of several may be mixed; with it the name would only repeat
  // itself.
  EXPECT_EQ(uptimerobot::outage(shop, std::nullopt)->label, "Shop: Connection Timeout");
  EXPECT_EQ(uptimerobot::outage(shop, "779")->label, "Connection Timeout");
  // The start may also be a plain number of seconds, here the same instant as in the incident
  // above. An end that cannot be read counts as none, so the outage is taken as still open.
  const Json bare{{"startedAt", 1778738400}, {"resolvedAt", "later"}};
  EXPECT_EQ(uptimerobot::outage(bare, std::nullopt)->label, "Incident");
  EXPECT_EQ(uptimerobot::outage(bare, std::nullopt)->end, std::nullopt);
  // Without a start the incident cannot be placed on any day, so there is no outage.
  EXPECT_EQ(uptimerobot::outage({{"reason", "x"}}, std::nullopt), std::nullopt);

  // A fetch keeps hundreds of incidents: each label is cut to a row's length as it is read.
  Json endless = shop;
  // About a million characters, far beyond what a row may hold.
  endless["reason"] = std::string(1 << 20, 'r');
  // A label holds at most 120 characters including the ellipsis: 6 for "Shop: ", 113 of the reason
  // and 1 for the ellipsis, which counts as one although it takes several bytes. Without the name,
  // 119 characters of the reason fit.
  EXPECT_EQ(uptimerobot::outage(endless, std::nullopt)->label, "Shop: " + std::string(113, 'r') + "\u2026");
  EXPECT_EQ(uptimerobot::outage(endless, "779")->label, std::string(119, 'r') + "\u2026");
}

}  // namespace morvi::uptimerobot_test
