#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "connectors/shared/internet_time.h"
#include "connectors/uptime/betterstack/betterstack_connector.h"
#include "connectors/uptime/long_incident_cases.h"
#include "connectors/uptime/outage_history.h"
#include "support/analytics_connector_test.h"
#include "support/browser.h"
#include "support/thrown_error.h"

namespace morvi::betterstack_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kBetterStackHost = "uptime.betterstack.com";
constexpr const char* kBetterStackMonitors = "/api/v2/monitors";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

Json monitorWithStatus(const std::string& id, const std::string& status) {
  return {{"id", id}, {"attributes", {{"status", status}}}};
}

Json availability(double percent) {
  return {{"data", {{"attributes", {{"availability", percent}}}}}};
}

std::string slaPath(const std::string& id) {
  return std::string(kBetterStackMonitors) + "/" + id + "/sla";
}

class BetterStackFetchTest : public AnalyticsConnectorTest {
 protected:
  BetterStackFetchTest()
      : AnalyticsConnectorTest("src-bs", Provider::betterstack, {{"token", "bs-token-1"}}, "p") {}

  std::map<std::string, QueryResult> fetch(const std::string& externalId, const std::vector<Query>& queries,
                                           double now = berlinCalendar().at(0, 14)) {
    return connector.fetch(project(externalId), queries, at({}, now));
  }

  static std::string days(int from, int to) {
    return "from=" + berlinCalendar().key(from) + "&to=" + berlinCalendar().key(to);
  }
  static void serveIncidents(std::vector<Json> newestFirst);
  static void serveBusyIncidents(int perDay);

  BetterStackConnector connector;
};

TEST_F(BetterStackFetchTest, UptimeOfAllIsTheMeanOfTheFirstTwentyEligibleMonitors) {
  Json list =
      Json::array({monitorWithStatus("paused-1", "paused"), monitorWithStatus("pending-1", "pending")});
  for (int i = 0; i < 25; ++i) list.push_back(monitorWithStatus("m" + std::to_string(i), i == 3 ? "" : "up"));
  fake().replyAlways("GET", kBetterStackHost, kBetterStackMonitors, FakeReply::json({{"data", list}}));
  for (int i = 0; i < 25; ++i) {
    fake().replyAlways("GET", kBetterStackHost, slaPath("m" + std::to_string(i)),
                       FakeReply::json(availability(i == 0 ? 98 : 100)));
  }
  const Query uptime = query("uptime", QueryKind::total);
  const auto first = fetch("all", {uptime});
  EXPECT_EQ(first.at(uptime.key()), (QueryResult{.status = "ok",
                                                 .value = 99.9,
                                                 .previous = 99.9,
                                                 .unit = MetricUnit::percent,
                                                 .asOf = berlinCalendar().at(0, 14),
                                                 .note = "Mean of the first 20 monitors."}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 41u);  // the list, then current and previous of m0 to m19
  EXPECT_EQ(sent[1].path, slaPath("m0"));
  EXPECT_EQ(sent[1].query, days(-6, 0));
  EXPECT_EQ(sent[2].query, days(-13, -7));
  EXPECT_EQ(sent[40].path, slaPath("m19"));
  EXPECT_EQ(cache->kv("betterstack:sla:m0:7d"), berlinCalendar().key(-13) + "|98.0");

  // Later the same day the previous figures come from the cache.
  fake().reset();
  fake().replyAlways("GET", kBetterStackHost, kBetterStackMonitors,
                     FakeReply::json({{"data", Json::array({monitorWithStatus("m0", "up")})}}));
  fake().replyAlways("GET", kBetterStackHost, slaPath("m0"), FakeReply::json(availability(97)));
  const auto second = fetch("all", {uptime}, berlinCalendar().at(0, 14) + 3600);
  EXPECT_EQ(second.at(uptime.key()).value, 97);
  EXPECT_EQ(second.at(uptime.key()).previous, 98);
  EXPECT_EQ(second.at(uptime.key()).note, "Mean across monitors.");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(BetterStackFetchTest, OneMonitorRenewsAStaleOrUnreadableEntryAndSkipsTheList) {
  for (const std::string& entry : {berlinCalendar().key(-14) + "|99.0", berlinCalendar().key(-13) + "|abc",
                                   berlinCalendar().key(-13) + "|nan"}) {
    SCOPED_TRACE(entry);
    fake().reset();
    cache->setKV("betterstack:sla:mon:30d", entry);
    fake().reply("GET", kBetterStackHost, slaPath("mon"), FakeReply::json(availability(99.5)));
    fake().reply("GET", kBetterStackHost, slaPath("mon"), FakeReply::json(availability(100)));
    const Query uptime = query("uptime", QueryKind::total, "30d");
    const auto results = fetch("mon", {uptime});
    EXPECT_EQ(results.at(uptime.key()), (QueryResult{.status = "ok",
                                                     .value = 99.5,
                                                     .previous = 100,
                                                     .unit = MetricUnit::percent,
                                                     .asOf = berlinCalendar().at(0, 14)}));
    EXPECT_EQ(fake().requests().size(), 2u);
    EXPECT_EQ(cache->kv("betterstack:sla:mon:30d"), berlinCalendar().key(-59) + "|100.0");
  }

  // No current figure: empty, even with a previous one.
  fake().reset();
  fake().replyAlways("GET", kBetterStackHost, slaPath("mon"), FakeReply::json({{"data", Json::object()}}));
  const Query uptime = query("uptime", QueryKind::total);
  EXPECT_EQ(fetch("mon", {uptime}).at(uptime.key()),
            QueryResult::empty(MetricUnit::percent, berlinCalendar().at(0, 14)));
}

TEST_F(BetterStackFetchTest, MonitorsDownCountsExactlyDown) {
  fake().replyAlways(
      "GET", kBetterStackHost, kBetterStackMonitors,
      FakeReply::json({{"data", Json::array({monitorWithStatus("a", "down"), monitorWithStatus("b", "Down"),
                                             Json{{"id", "c"}}, monitorWithStatus("d", "down")})}}));
  const Query total = query("monitors_down", QueryKind::total);
  const Query now = query("monitors_down", QueryKind::realtime, "today");
  const auto all = fetch("all", {total, now});
  EXPECT_EQ(all.at(total.key()),
            (QueryResult{
                .status = "ok", .value = 2, .unit = MetricUnit::count, .asOf = berlinCalendar().at(0, 14)}));
  EXPECT_EQ(all.at(now.key()).value, 2);
  EXPECT_EQ(fetch("b", {total}).at(total.key()).value, 0);
  EXPECT_EQ(fetch("d", {total}).at(total.key()).value, 1);
}

// An incident of the list as the published reference shows it
// (https://betterstack.com/docs/uptime/api/list-all-incidents, GET /api/v3/incidents), trimmed, its
// times moved into range.
Json publishedIncident(const std::string& id, const std::string& name, const std::string& cause,
                       double startedAt, std::optional<double> resolvedAt) {
  return {{"id", id},
          {"type", "incident"},
          {"attributes",
           {{"name", name},
            {"cause", cause},
            {"started_at", internetTimeText(startedAt)},
            {"resolved_at", resolvedAt ? Json(internetTimeText(*resolvedAt)) : Json(nullptr)},
            {"status", resolvedAt ? "Resolved" : "Started"},
            {"team_name", "Testing team"}}},
          {"relationships", {{"monitor", {{"data", {{"id", "2"}, {"type", "monitor"}}}}}}}};
}

TEST_F(BetterStackFetchTest, IncidentsAreReadAtThePublishedPathAndOrderedHere) {
  // Pages that come oldest first: the list still shows the newest incident first.
  const std::string next = "https://uptime.betterstack.com/api/v3/incidents?page=2&per_page=50";
  fake().reply(
      "GET", kBetterStackHost, "/api/v3/incidents",
      FakeReply::json(
          {{"data",
            Json::array({publishedIncident("23", "disk usage monitoring", "Disk space usage high",
                                           berlinCalendar().day(0) + 3600, berlinCalendar().day(0) + 4600)})},
           {"pagination", {{"first", nullptr}, {"last", nullptr}, {"prev", nullptr}, {"next", next}}}}));
  fake().reply("GET", kBetterStackHost, "/api/v3/incidents",
               FakeReply::json(
                   {{"data", Json::array({publishedIncident("25", "uptime homepage", "Status 404",
                                                            berlinCalendar().day(0) + 7200, std::nullopt)})},
                    {"pagination", {{"next", nullptr}}}}));
  const Query count = query("incidents", QueryKind::total, "today");
  const Query recent = query("downtime", QueryKind::list, "today", "incidents");
  const Query other = query("uptime", QueryKind::list);
  const auto results = fetch("mon", {count, recent, other});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/api/v3/incidents");
  EXPECT_EQ(sent[0].query, "from=" + berlinCalendar().key(-7) + "&to=" + berlinCalendar().key(1) +
                               "&per_page=50&monitor_id=mon");
  EXPECT_EQ(sent[1].query, "page=2&per_page=50");
  EXPECT_EQ(results.at(count.key()).value, 2);
  EXPECT_EQ(results.at(count.key()).note, std::nullopt);
  const std::vector<Row>& rows = *results.at(recent.key()).rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{.label = "uptime homepage: Status 404",
                          .value = berlinCalendar().at(0, 14) - berlinCalendar().day(0) - 7200,
                          .extra = "ongoing"}));
  EXPECT_EQ(rows[1], (Row{.label = "disk usage monitoring: Disk space usage high",
                          .value = 1000,
                          .extra = berlinCalendar().key(0)}));
  EXPECT_EQ(results.at(other.key()),
            QueryResult::failed(kUnoffered, MetricUnit::count, berlinCalendar().at(0, 14)));

  // The page limit still holds: twelve pages, then a note.
  fake().reset();
  fake().replyEachPage("GET", kBetterStackHost, "/api/v3/incidents", [](int answered) {
    const std::string further =
        "https://uptime.betterstack.com/api/v3/incidents?page=" + std::to_string(answered + 2) +
        "&per_page=50";
    return FakeReply::json({{"data", Json::array()}, {"pagination", {{"next", further}}}});
  });
  EXPECT_EQ(fetch("all", {count}).at(count.key()).note, "Only the most recent incidents were read.");
  EXPECT_EQ(fake().requests().size(), 12u);
}

// A page of the incident list, as the published reference shapes it, with two incidents.
Json twoIncidentsPage(const Json& next) {
  return {
      {"data", Json::array({publishedIncident("23", "disk usage monitoring", "Disk space usage high",
                                              berlinCalendar().day(0) + 3600, berlinCalendar().day(0) + 4600),
                            publishedIncident("25", "uptime homepage", "Status 404",
                                              berlinCalendar().day(0) + 7200, std::nullopt)})},
      {"pagination", {{"first", nullptr}, {"last", nullptr}, {"prev", nullptr}, {"next", next}}}};
}

// A next link naming a page already read, or a page of incidents already counted, adds nothing:
// each incident counts once and the reading ends there, partial.
TEST_F(BetterStackFetchTest, IncidentsARepeatedPageBringsAgainCountOnce) {
  const std::string same = "https://uptime.betterstack.com/api/v3/incidents?page=1&per_page=50";
  const std::string other = "https://uptime.betterstack.com/api/v3/incidents?page=2&per_page=50";
  struct Case {
    const char* name;
    std::vector<Json> nexts;  // each page's next link; every page holds the same two incidents
    size_t requests;
  };
  for (const Case& c :
       std::vector<Case>{{"next names the same page", {same, same, same}, 2},
                         {"next names a new page of the same incidents", {same, other, same}, 2}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const Json& next : c.nexts) {
      fake().reply("GET", kBetterStackHost, "/api/v3/incidents", FakeReply::json(twoIncidentsPage(next)));
    }
    const Query count = query("incidents", QueryKind::total, "today");
    const Query recent = query("downtime", QueryKind::list, "today", "incidents");
    const auto results = fetch("all", {count, recent});
    EXPECT_EQ(results.at(count.key()).value, 2);
    EXPECT_EQ(results.at(count.key()).note, "Only the most recent incidents were read.");
    EXPECT_EQ(results.at(recent.key()).rows->size(), 2u);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

// A next link the token may not follow (another host, plain http, a bare path) leaves the list
// short of its end: the incidents read so far answer, saying they are partial.
TEST_F(BetterStackFetchTest, IncidentsANextLinkOffTheApiHostLeavesThemPartial) {
  for (const std::string next :
       {"https://uptime.betterstack.example.net/api/v3/incidents?page=2",
        "http://uptime.betterstack.com/api/v3/incidents?page=2", "/api/v3/incidents?page=2"}) {
    SCOPED_TRACE(next);
    fake().reset();
    fake().reply("GET", kBetterStackHost, "/api/v3/incidents", FakeReply::json(twoIncidentsPage(next)));
    const Query count = query("incidents", QueryKind::total, "today");
    const QueryResult result = fetch("all", {count}).at(count.key());
    EXPECT_EQ(result.value, 2);
    EXPECT_EQ(result.note, "Only the most recent incidents were read.");
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

// Fifty incidents are asked a page: a page of more ends the list with its first fifty, partial.
TEST_F(BetterStackFetchTest, IncidentsAPageOfMoreThanAskedEndsTheList) {
  const std::string next = "https://uptime.betterstack.com/api/v3/incidents?page=2&per_page=50";
  for (const size_t size : {50u, 51u}) {
    SCOPED_TRACE(size);
    fake().reset();
    Json page = twoIncidentsPage(next);
    page["data"] = Json::array();
    for (size_t i = 0; i < size; ++i) {
      page["data"].push_back(publishedIncident("i" + std::to_string(i), "api", "Timeout",
                                               berlinCalendar().day(0) + 60.0 * static_cast<double>(i),
                                               berlinCalendar().day(0) + 60.0 * static_cast<double>(i) + 30));
    }
    fake().reply("GET", kBetterStackHost, "/api/v3/incidents", FakeReply::json(page));
    fake().reply("GET", kBetterStackHost, "/api/v3/incidents", FakeReply::json(twoIncidentsPage(nullptr)));
    const Query count = query("incidents", QueryKind::total, "today");
    const QueryResult result = fetch("all", {count}).at(count.key());
    if (size == 50) {
      EXPECT_EQ(result.value, 52);
      EXPECT_EQ(result.note, std::nullopt);
      EXPECT_EQ(fake().requests().size(), 2u);
    } else {
      EXPECT_EQ(result.value, 50);
      EXPECT_EQ(result.note, "Only the most recent incidents were read.");
      EXPECT_EQ(fake().requests().size(), 1u);
    }
  }
}

// The value of a query item of a request's raw query, empty when it has none.
std::string queryValue(const std::string& query, const std::string& name) {
  for (const auto& [key, value] : browser::items(query)) {
    if (key == name) return value;
  }
  return "";
}

// Whether the list's filters keep an incident: "from" and "to" name the days its start may fall
// on (the fake takes them in UTC, the service in a zone of its own, which the connector's day of
// margin covers), and "resolved" keeps only resolved ("true") or open ("false") incidents.
bool keptByFilters(const Json& incident, const std::string& query) {
  const Json& attributes = incident["attributes"];
  const std::string day = attributes["started_at"].get<std::string>().substr(0, 10);
  const std::string from = queryValue(query, "from");
  const std::string to = queryValue(query, "to");
  if ((!from.empty() && day < from) || (!to.empty() && day > to)) return false;
  const std::string resolved = queryValue(query, "resolved");
  return resolved.empty() || (resolved == "true") != attributes["resolved_at"].is_null();
}

// Incidents as Better Stack lists them, newest first. The fake pages them as the reference does:
// `per_page` a page (10 unless asked), each page's "pagination"."next" naming the next page until
// the last, with the filters of the first request.
void BetterStackFetchTest::serveIncidents(std::vector<Json> newestFirst) {
  fake().replyBy("GET", kBetterStackHost, "/api/v3/incidents", [newestFirst](const RecordedRequest& request) {
    std::vector<Json> kept;
    std::ranges::copy_if(newestFirst, std::back_inserter(kept),
                         [&](const Json& incident) { return keptByFilters(incident, request.query); });
    const std::string asked = queryValue(request.query, "per_page");
    const size_t perPage = asked.empty() ? 10 : std::stoul(asked);
    const std::string number = queryValue(request.query, "page");
    const size_t page = number.empty() ? 1 : std::stoul(number);
    Json data = Json::array();
    for (size_t n = (page - 1) * perPage; n < std::min(kept.size(), page * perPage); ++n)
      data.push_back(kept[n]);
    std::string filters;
    for (const auto& [key, value] : browser::items(request.query)) {
      if (key != "page" && key != "per_page") filters += "&" + key + "=" + HTTP::encode(value);
    }
    const Json next =
        page * perPage < kept.size()
            ? Json("https://uptime.betterstack.com/api/v3/incidents?page=" + std::to_string(page + 1) +
                   "&per_page=" + std::to_string(perPage) + filters)
            : Json(nullptr);
    return FakeReply::json({{"data", data}, {"pagination", {{"first", nullptr}, {"next", next}}}});
  });
}

// A busy account's incidents: `perDay` a minute long each day from day T - 14 (the day of margin
// before the period before) to day T, all of a day before 13:05.
void BetterStackFetchTest::serveBusyIncidents(int perDay) {
  std::vector<Json> newestFirst;
  for (int day = 0; day >= -14; --day) {
    for (int i = perDay - 1; i >= 0; --i) {
      const double start = berlinCalendar().day(day) + 300 + i * (13.0 * 3600 / perDay);
      newestFirst.push_back(publishedIncident(berlinCalendar().key(day) + "-" + std::to_string(i),
                                              "api.example.com", "Timeout", start, start + 60));
    }
  }
  serveIncidents(std::move(newestFirst));
}

// Twelve pages of fifty incidents reach back as far as the account's incidents allow: figures of a
// week read whole compare with the week before only when that was read whole too, a week the
// listing cut says so and compares with nothing, and its chart starts at the first day read whole.
TEST_F(BetterStackFetchTest, IncidentsCutAtTheirCapKeepOnlyTheDaysReadWhole) {
  const char* recent = "Only the most recent incidents were read.";
  struct Case {
    const char* name;
    int perDay;
    size_t requests;
    std::optional<double> count;  // the week's incidents
    std::optional<double> previous;
    std::optional<std::string> note;  // of the count, the downtime and the list
    int firstChartDay;                // the day the chart starts at
    std::optional<std::string> chartNote;
  };
  for (const Case& c : std::vector<Case>{
           // 600 incidents reach back to day T - 9: the week before was not read whole. Each case
           // also asks once for the incidents still open.
           {"cut inside the period before", 60, 13, 7 * 60, std::nullopt,
            "Only the most recent incidents were read, not the whole period before, so there is no "
            "comparison.",
            -6, std::nullopt},
           // 600 incidents reach back to day T - 4: the week's first three days were never read.
           {"cut inside the current period", 120, 13, 5 * 120, std::nullopt, recent, -3,
            "Only the most recent incidents were read; the chart starts at the first day read whole."},
           {"not cut", 30, 10, 7 * 30, 7 * 30, std::nullopt, -6, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    serveBusyIncidents(c.perDay);
    const Query count = query("incidents", QueryKind::total);
    const Query downtime = query("downtime", QueryKind::total);
    const Query chart = query("incidents", QueryKind::series);
    const Query list = query("downtime", QueryKind::list, "7d", "incidents");
    const auto results = fetch("all", {count, downtime, chart, list});

    EXPECT_EQ(fake().requests().size(), c.requests);
    EXPECT_EQ(results.at(count.key()).value, c.count);
    EXPECT_EQ(results.at(count.key()).previous, c.previous);
    EXPECT_EQ(results.at(count.key()).note, c.note);
    EXPECT_EQ(results.at(downtime.key()).value, *c.count * 60);
    EXPECT_EQ(results.at(downtime.key()).previous,
              c.previous ? std::optional(*c.previous * 60) : std::nullopt);
    // Downtime over a cut listing is never whole: an incident it never reached may run into its days.
    const std::optional<std::string> partial = c.note ? std::optional<std::string>(recent) : std::nullopt;
    EXPECT_EQ(results.at(downtime.key()).note, partial);
    EXPECT_EQ(results.at(list.key()).rows->size(), 12u);
    EXPECT_EQ(results.at(list.key()).note, partial);
    const std::vector<Point>& points = *results.at(chart.key()).series;
    ASSERT_EQ(points.size(), static_cast<size_t>(1 - c.firstChartDay));
    EXPECT_EQ(points.front(), (Point{.t = berlinCalendar().day(c.firstChartDay), .v = c.perDay * 1.0}));
    EXPECT_EQ(points.back(), (Point{.t = berlinCalendar().day(0), .v = c.perDay * 1.0}));
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
  }
}

// Twelve pages of fifty stop just before an incident that began before the oldest one read and ran
// on into the days read: the downtime of those days is never shown as whole nor compared, while the
// incident counts keep the days read whole.
TEST_F(BetterStackFetchTest, DowntimeOverACutListingIsNeverWhole) {
  for (const LongIncidentCase& c : longIncidentCases(600)) {
    SCOPED_TRACE(c.name);
    fake().reset();
    std::vector<Json> listed;
    for (const IncidentTimes& times : c.newestFirst()) {
      listed.push_back(publishedIncident(std::to_string(listed.size() + 1), "api.example.com", "Timeout",
                                         times.start, times.end));
    }
    serveIncidents(std::move(listed));
    expectWeekFigures(c, [this](const std::vector<Query>& queries) { return fetch("all", queries); });
  }
}

// Every outage that overlaps a figure's days counts there: one open since long before them, which
// the list of incidents still open brings, and one resolved inside them that began before; an
// incident both lists bring counts once.
TEST_F(BetterStackFetchTest, DowntimeCountsEveryOutageThatOverlapsItsDays) {
  expectDowntimeOfEveryOutage([this](const OutageAccount& account, const std::vector<Query>& queries) {
    fake().reset();
    std::vector<Json> listed;
    for (const PastIncident& incident : account.newestFirst()) {
      listed.push_back(
          publishedIncident(incident.id, "api.example.com", "Timeout", incident.start, incident.end));
    }
    serveIncidents(std::move(listed));
    return connector.fetch(project("all"), queries, at({}, account.now()));
  });
}

// More incidents open than four pages hold: the downtime cannot know them all, so it says so and
// compares with nothing, while the incident count, by start day, keeps its comparison.
TEST_F(BetterStackFetchTest, DowntimeWithoutEveryOpenIncidentIsPartial) {
  std::vector<Json> listed;
  for (int i = 0; i < 250; ++i) {
    listed.push_back(publishedIncident("open-" + std::to_string(i), "api.example.com", "Timeout",
                                       berlinCalendar().day(-200) - 60.0 * i, std::nullopt));
  }
  listed.insert(listed.begin(), publishedIncident("recent", "api.example.com", "Timeout",
                                                  berlinCalendar().day(-3), berlinCalendar().day(-3) + 60));
  serveIncidents(std::move(listed));
  expectDowntimePartialCountWhole(
      [this](const std::vector<Query>& queries) { return fetch("all", queries); });
  EXPECT_EQ(sentTo("/api/v3/incidents").size(), 5u);  // the incidents of the span, then four pages open
}

TEST_F(BetterStackFetchTest, ResponseTimeIsTheMeanOfEveryRegionsPoints) {
  const auto region = [](std::vector<Json> values) {
    Json points = Json::array();
    for (Json& value : values) points.push_back({{"response_time", std::move(value)}});
    return Json{{"response_times", points}};
  };
  fake().reply(
      "GET", kBetterStackHost, "/api/v2/monitors/mon/response-times",
      FakeReply::json(
          {{"data",
            {{"attributes",
              {{"regions", {region({0.125, 0.25, 0.375}), region({0.5, "x", 0.625}), region({0.75})}}}}}}}));
  const Query speed = query("response_time", QueryKind::total);
  const Query series = query("response_time", QueryKind::series);
  const auto results = fetch("mon", {speed, series});
  EXPECT_EQ(results.at(speed.key()), (QueryResult{.status = "ok",
                                                  .value = 0.4375,
                                                  .unit = MetricUnit::duration,
                                                  .asOf = berlinCalendar().at(0, 14),
                                                  .note = "last 24 hours"}));
  EXPECT_EQ(results.at(series.key()).error, kUnoffered);
  EXPECT_EQ(fetch("all", {speed}).at(speed.key()).error, kUnoffered);

  fake().reply("GET", kBetterStackHost, "/api/v2/monitors/mon/response-times",
               FakeReply::json({{"data", Json::object()}}));
  EXPECT_EQ(fetch("mon", {speed}).at(speed.key()),
            QueryResult::empty(MetricUnit::duration, berlinCalendar().at(0, 14)));

  fake().reply("GET", kBetterStackHost, "/api/v2/monitors/mon/response-times", FakeReply::rateLimited("30"));
  expectError(thrownError([&] { fetch("mon", {speed}); }),
              {{}, Kind::rateLimited, "Better Stack is rate limiting requests.", 30});
}

// The service keeps a monitor's last 24 hours of checks and takes no range: every range asked gets
// that one figure, its note naming the window (the interface offers no range for it and names
// none in its title, so title and note agree).
TEST_F(BetterStackFetchTest, ResponseTimeOfEveryRangeIsTheLastDayNamedInItsNote) {
  // Trimmed from the example reply of "Monitor response times" in Better Stack's Uptime API
  // reference (https://betterstack.com/docs/uptime/api/get-monitors-response-times).
  fake().replyAlways("GET", kBetterStackHost, "/api/v2/monitors/270985/response-times",
                     FakeReply::json(Json::parse(R"({
    "data": {"id": "270985", "type": "monitor_response_times", "attributes": {"regions": [
      {"region": "us", "response_times": [
        {"at": "2025-04-03T11:00:57.000Z", "response_time": 0.47273},
        {"at": "2025-04-03T11:01:27.000Z", "response_time": 0.41211}]},
      {"region": "eu", "response_times": [
        {"at": "2025-04-03T11:13:27.000Z", "response_time": 0.60383}]}]}}})")));
  for (const std::string_view range : Query::ranges) {
    SCOPED_TRACE(range);
    const Query speed = query("response_time", QueryKind::total, std::string(range));
    const QueryResult result = fetch("270985", {speed}).at(speed.key());
    EXPECT_DOUBLE_EQ(*result.value, (0.47273 + 0.41211 + 0.60383) / 3);
    EXPECT_EQ(result.note, "last 24 hours");
    EXPECT_EQ(result.previous, std::nullopt);
  }
  for (const auto& request : fake().requests())
    EXPECT_EQ(request.path, "/api/v2/monitors/270985/response-times");
}

TEST_F(BetterStackFetchTest, AFailedRequestOrAMissingTokenEndsTheFetch) {
  fake().reply("GET", kBetterStackHost, slaPath("mon"), FakeReply::json(availability(99)));
  fake().reply("GET", kBetterStackHost, slaPath("mon"), FakeReply::json({{"message", "boom"}}, 500));
  const Query uptime = query("uptime", QueryKind::total);
  expectError(thrownError([&] { fetch("mon", {uptime}); }),
              {{}, Kind::provider, "Better Stack answered 500: boom"});

  fake().reset();
  FetchContext noToken = at();
  noToken.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project("all"), {}, noToken); }),
              {{}, Kind::auth, "The Better Stack token is missing."});
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::betterstack_test
