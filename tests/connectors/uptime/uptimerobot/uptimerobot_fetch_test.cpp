#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connectors/shared/internet_time.h"
#include "connectors/uptime/long_incident_cases.h"
#include "connectors/uptime/outage_history.h"
#include "connectors/uptime/uptimerobot/uptimerobot_connector.h"
#include "support/analytics_connector_test.h"
#include "support/browser.h"
#include "support/thrown_error.h"

namespace morvi::uptimerobot_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kUptimeRobotHost = "api.uptimerobot.com";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

std::string iso(double instant) {
  return internetTimeText(instant);
}

// A query item's value as the client encodes it.
std::string encoded(const std::string& text) {
  return HTTP::encode(text);
}

class UptimeRobotFetchTest : public AnalyticsConnectorTest {
 protected:
  UptimeRobotFetchTest()
      : AnalyticsConnectorTest("src-ur", Provider::uptimerobot, {{"key", "ur-key-1"}}, "p") {}

  std::map<std::string, QueryResult> fetch(const std::string& externalId, const std::vector<Query>& queries,
                                           FetchContext ctx) {
    return connector.fetch(project(externalId), queries, ctx);
  }
  std::map<std::string, QueryResult> fetch(const std::string& externalId, const std::vector<Query>& queries) {
    return fetch(externalId, queries, at());
  }

  static std::string window(double from, double to) {
    return "from=" + encoded(iso(from)) + "&to=" + encoded(iso(to));
  }
  static void serveIncidents(std::vector<Json> newestFirst);
  static void serveBusyIncidents(int perDay);
  static void serveMonitorsDown(const std::vector<Json>& monitors);

  UptimeRobotConnector connector;
};

TEST_F(UptimeRobotFetchTest, UptimeOfOneMonitorComparesWithTheDayBeforeOnceADay) {
  const char* path = "/v3/monitors/779/stats/uptime";
  fake().reply("GET", kUptimeRobotHost, path, FakeReply::json({{"uptime", 99.982}}));
  fake().reply("GET", kUptimeRobotHost, path, FakeReply::json({{"uptime", "100"}}));
  const Query today = query("uptime", QueryKind::total, "today");
  const Query same = query("uptime", QueryKind::total, "today");
  EXPECT_EQ(fetch("779", {today, same}).at(today.key()), (QueryResult{.status = "ok",
                                                                      .value = 99.982,
                                                                      .previous = 100,
                                                                      .unit = MetricUnit::percent,
                                                                      .asOf = berlinCalendar().at(0, 14)}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, window(berlinCalendar().day(0), berlinCalendar().at(0, 14)));
  EXPECT_EQ(sent[1].query, window(berlinCalendar().day(-1), berlinCalendar().day(0)));
  EXPECT_EQ(cache->kv("uptimerobot:uptime:779:today"), berlinCalendar().key(-1) + "|100.0");

  fake().reset();
  fake().reply("GET", kUptimeRobotHost, path, FakeReply::json({{"other", 1}}));
  const auto later = fetch("779", {today}, at({}, berlinCalendar().at(0, 14) + 60));
  EXPECT_EQ(later.at(today.key()), QueryResult::empty(MetricUnit::percent, berlinCalendar().at(0, 14) + 60));
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(UptimeRobotFetchTest, TheWholeAccountsPreviousUptimeIsKeptPerSource) {
  fake().replyAlways("GET", kUptimeRobotHost, "/v3/monitors/uptime-stats",
                     FakeReply::json({{"overallUptime", 99.5}}));
  const Query week = query("uptime", QueryKind::total, "7d");
  fetch("all", {week});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query,
            "timeFrame=CUSTOM&start=" + std::to_string(static_cast<int64_t>(berlinCalendar().day(-6))) +
                "&end=" + std::to_string(static_cast<int64_t>(berlinCalendar().at(0, 14))) + "&logLimit=1");
  EXPECT_EQ(cache->kv("uptimerobot:uptime:all:src-ur:7d"), berlinCalendar().key(-13) + "|99.5");

  // Another account tracking "all" asks for its own previous figure.
  fake().reset();
  fake().reply("GET", kUptimeRobotHost, "/v3/monitors/uptime-stats",
               FakeReply::json({{"overallUptime", 90}}));
  fake().reply("GET", kUptimeRobotHost, "/v3/monitors/uptime-stats",
               FakeReply::json({{"overallUptime", 80}}));
  FetchContext other = at();
  other.source.id = "src-other";
  EXPECT_EQ(fetch("all", {week}, other).at(week.key()).previous, 80);
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(UptimeRobotFetchTest, ResponseTimeSeriesAndTotalShareOneRequest) {
  const char* path = "/v3/monitors/779/stats/response-time";
  fake().reply("GET", kUptimeRobotHost, path,
               FakeReply::json({{"summary", {{"avg", 250}}},
                                {"time_series",
                                 {{{"timestamp", berlinCalendar().day(-1) + 3600}, {"value", 120}},
                                  {{"timestamp", iso(berlinCalendar().day(-1) + 7200)}, {"value", "80"}},
                                  {{"timestamp", "never"}, {"value", 1}},
                                  {{"timestamp", berlinCalendar().day(-30)}, {"value", 5}}}}}));
  fake().reply("GET", kUptimeRobotHost, path, FakeReply::json({{"summary", {{"avg", 1000}}}}));
  const Query total = query("response_time", QueryKind::total);
  const Query series = query("response_time", QueryKind::series);
  const auto results = fetch("779", {total, series});

  EXPECT_EQ(results.at(total.key()), (QueryResult{.status = "ok",
                                                  .value = 0.25,
                                                  .previous = 1,
                                                  .unit = MetricUnit::duration,
                                                  .asOf = berlinCalendar().at(0, 14)}));
  const QueryResult& daily = results.at(series.key());
  EXPECT_EQ(daily.status, "ok");
  EXPECT_EQ(daily.value, 0.25);
  ASSERT_EQ(daily.series->size(), 7u);
  EXPECT_EQ(daily.series->front().t, berlinCalendar().day(-6));
  EXPECT_EQ(daily.series->at(5), (Point{.t = berlinCalendar().day(-1), .v = 0.1}));
  EXPECT_EQ(daily.series->at(6), (Point{.t = berlinCalendar().day(0), .v = 0}));

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query,
            window(berlinCalendar().day(-6), berlinCalendar().at(0, 14)) + "&includeTimeSeries=true");
  EXPECT_EQ(sent[1].query, window(berlinCalendar().day(-13), berlinCalendar().day(-6)));
  EXPECT_EQ(cache->kv("uptimerobot:speed:779:7d"), berlinCalendar().key(-13) + "|1.0");

  // A series alone neither reads nor writes the entry; "data_points" 0 means nothing measured.
  fake().reset();
  fake().reply("GET", kUptimeRobotHost, path,
               FakeReply::json({{"summary", {{"avg", 250}}}, {"data_points", 0}}));
  EXPECT_EQ(fetch("779", {series}).at(series.key()),
            QueryResult::empty(MetricUnit::duration, berlinCalendar().at(0, 14)));
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(UptimeRobotFetchTest, MonitorsDownAndUnansweredShapes) {
  fake().reply("GET", kUptimeRobotHost, "/v3/monitors/779", FakeReply::json({{"status", "down"}}));
  const Query down = query("monitors_down", QueryKind::realtime, "today");
  const Query speedOfAll = query("response_time", QueryKind::total);
  const Query uptimeSeries = query("uptime", QueryKind::series);
  EXPECT_EQ(fetch("779", {down}).at(down.key()).value, 1);

  for (int page = 0; page < 6; ++page) {
    Json monitors = Json::array();
    for (int id = 1; id <= 3; ++id) monitors.push_back({{"id", 3 * page + id}});
    fake().reply("GET", kUptimeRobotHost, "/v3/monitors",
                 FakeReply::json({{"data", monitors}, {"nextLink", "/monitors?c=" + std::to_string(page)}}));
  }
  const auto all = fetch("all", {down, speedOfAll, uptimeSeries});
  EXPECT_EQ(all.at(down.key()), (QueryResult{.status = "ok",
                                             .value = 15,
                                             .unit = MetricUnit::count,
                                             .asOf = berlinCalendar().at(0, 14),
                                             .note = "Counts the first 15 monitors that are down only."}));
  EXPECT_EQ(all.at(speedOfAll.key()),
            QueryResult::failed(kUnoffered, MetricUnit::count, berlinCalendar().at(0, 14)));
  EXPECT_EQ(all.at(uptimeSeries.key()).error, kUnoffered);
  const auto sent = sentTo("/v3/monitors");
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].query, "limit=200&status=DOWN");
}

// An incident of GET /incidents in the shape of UptimeRobot's v3 description
// (https://uptimerobot.com/api/v3/, Incidents), trimmed, its times moved into range; one still open
// has no "resolvedAt" and no "duration" yet. No published example shows an open incident's status:
// "Ongoing" stands for any text but "Resolved", the only one the connector reads.
Json incident(const std::string& id, const std::string& type, const std::string& reason, double startedAt,
              std::optional<double> resolvedAt) {
  return {{"id", id},
          {"status", resolvedAt ? "Resolved" : "Ongoing"},
          {"type", type},
          {"cause", 403},
          {"reason", reason},
          {"monitor", {{"id", 804005651}, {"friendlyName", "my.gosuccess.io"}}},
          {"commentsCount", 0},
          {"startedAt", iso(startedAt)},
          {"resolvedAt", resolvedAt ? Json(iso(*resolvedAt)) : Json(nullptr)},
          {"duration", resolvedAt ? Json(*resolvedAt - startedAt) : Json(nullptr)},
          {"includeInReports", true}};
}

// A monitor that is down as GET /monitors/{id} and the monitor list give it, trimmed from one the
// live API sent (GoSuccessHQ/uptimerobot-api, the fixture of its monitor resource test), with its
// status and last incident moved to an outage still open; none when `open` is none.
Json monitorDown(int64_t id, const std::optional<Json>& open) {
  Json monitor{{"id", id},
               {"friendlyName", "GoSuccess API client test (safe to delete)"},
               {"status", "DOWN"},
               {"url", "https://example.com"},
               {"currentStateDuration", 0},
               {"lastIncidentId", nullptr},
               {"lastIncident", nullptr}};
  if (open) {
    monitor["lastIncidentId"] = (*open)["id"];
    monitor["lastIncident"] = {{"id", (*open)["id"]},
                               {"status", (*open)["status"]},
                               {"cause", 333333},
                               {"reason", "Connection Timeout"},
                               {"startedAt", (*open)["startedAt"]},
                               {"duration", 0}};
  }
  return monitor;
}

std::string nextLink(const std::string& cursor) {
  return "https://api.uptimerobot.com/v3/incidents?cursor=" + cursor;
}

TEST_F(UptimeRobotFetchTest, IncidentsPageByCursorAndKeepOnlyDowntime) {
  const Json downtime = incident("358532761126055015", "Downtime", "403 Forbidden",
                                 berlinCalendar().day(-1) + 3600, berlinCalendar().day(-1) + 4200);
  const Json slow = incident("349291092551826516", "SlowResponse", "Response time",
                             berlinCalendar().day(-2) + 3600, berlinCalendar().day(-2) + 4385);
  const Json older = incident("340000000000000001", "Downtime", "Connection Timeout",
                              berlinCalendar().day(-3), berlinCalendar().day(-3) + 60);
  fake().reply("GET", kUptimeRobotHost, "/v3/incidents",
               FakeReply::json(
                   {{"data", Json::array({downtime, slow})}, {"nextLink", nextLink("349291092551826516")}}));
  // A page whose items were all filtered out may still announce more.
  fake().reply("GET", kUptimeRobotHost, "/v3/incidents",
               FakeReply::json({{"data", Json::array()}, {"nextLink", nextLink("345000000000000002")}}));
  fake().reply("GET", kUptimeRobotHost, "/v3/incidents",
               FakeReply::json({{"data", Json::array({older})}, {"nextLink", nullptr}}));
  const Query count = query("incidents", QueryKind::total);
  const Query recent = query("downtime", QueryKind::list, "7d", "incidents");
  const auto results = fetch("all", {count, recent});

  const std::string window = "started_after=" + encoded(iso(berlinCalendar().day(-13))) +
                             "&started_before=" + encoded(iso(berlinCalendar().at(0, 14)));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, window);
  EXPECT_EQ(sent[1].query, window + "&cursor=349291092551826516");
  EXPECT_EQ(sent[2].query, window + "&cursor=345000000000000002");
  EXPECT_EQ(results.at(count.key()).value, 2);
  EXPECT_EQ(results.at(count.key()).note, std::nullopt);
  const std::vector<Row>& rows = *results.at(recent.key()).rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(
      rows[0],
      (Row{.label = "my.gosuccess.io: 403 Forbidden", .value = 600, .extra = berlinCalendar().key(-1)}));
  EXPECT_EQ(rows[1].label, "my.gosuccess.io: Connection Timeout");

  // One monitor names itself among the filters.
  fake().reset();
  fake().reply("GET", kUptimeRobotHost, "/v3/incidents",
               FakeReply::json({{"data", Json::array({downtime})}}));
  const auto one = fetch("779", {count, recent});
  EXPECT_EQ(one.at(recent.key()).rows->front().label, "403 Forbidden");
  EXPECT_EQ(fake().requests()[0].query, "monitor_id=779&" + window);
}

TEST_F(UptimeRobotFetchTest, IncidentPagingStopsAtTheCapOrAnUnreadableCursor) {
  const Query count = query("incidents", QueryKind::total);
  // Each case's link for the page that answers that many requests before it.
  const struct {
    const char* name;
    std::function<std::string(int)> link;
    size_t requests;
  } cases[] = {
      {"a cursor of its own on every page",
       [](int answered) { return nextLink(std::to_string(7 + answered)); }, 5},
      {"a link without a cursor", [](int) { return "https://api.uptimerobot.com/v3/incidents?page=2"; }, 1},
      {"a cursor that is no plain text", [](int) { return nextLink("a%26b"); }, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().replyEachPage("GET", kUptimeRobotHost, "/v3/incidents", [link = c.link](int answered) {
      return FakeReply::json({{"data", Json::array()}, {"nextLink", link(answered)}});
    });
    EXPECT_EQ(fetch("all", {count}).at(count.key()).note, "Only the most recent incidents were read.");
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

// A server that ignores the cursor answers every page with the first one again: its downtime counts
// once, and the figure says only the most recent incidents were read.
TEST_F(UptimeRobotFetchTest, IncidentsThatIgnoreTheCursorCountOnce) {
  const Json downtime = incident("358532761126055015", "Downtime", "403 Forbidden",
                                 berlinCalendar().day(-1) + 3600, berlinCalendar().day(-1) + 4200);
  fake().replyAlways(
      "GET", kUptimeRobotHost, "/v3/incidents",
      FakeReply::json({{"data", Json::array({downtime})}, {"nextLink", nextLink("358532761126055015")}}));
  const Query count = query("incidents", QueryKind::total);
  const QueryResult counted = fetch("all", {count}).at(count.key());
  EXPECT_EQ(counted.value, 1);
  EXPECT_EQ(counted.note, "Only the most recent incidents were read.");
  EXPECT_EQ(fake().requests().size(), 2u);
}

// Whether the list's filters keep an incident: "started_after" and "started_before" bound its start,
// both inclusive (to the millisecond, as the service compares them).
bool startsWithin(const Json& incident, const std::string& query) {
  const double start = *internetTime(incident["startedAt"].get<std::string>());
  for (const auto& [key, value] : browser::items(query)) {
    if (key == "started_after" && start < *internetTime(value)) return false;
    if (key == "started_before" && start > *internetTime(value)) return false;
  }
  return true;
}

// Incidents as GET /incidents lists them, newest first. The fake pages them by cursor as the service
// does: the cursor is the id of the last incident of the page before, the older incidents follow,
// 100 a page (the page size is the service's own), and the last page names no next link. It keeps
// the incidents that the started filters keep.
void UptimeRobotFetchTest::serveIncidents(std::vector<Json> newestFirst) {
  fake().replyBy("GET", kUptimeRobotHost, "/v3/incidents", [newestFirst](const RecordedRequest& request) {
    std::vector<Json> kept;
    std::ranges::copy_if(newestFirst, std::back_inserter(kept),
                         [&](const Json& incident) { return startsWithin(incident, request.query); });
    size_t first = 0;
    for (const auto& [key, value] : browser::items(request.query)) {
      if (key != "cursor") continue;
      // The service's answer to a cursor that is no incident id, as GoSuccessHQ/uptimerobot-api
      // recorded it from the live API.
      if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
        return FakeReply::json(
            {{"message", {"cursor must contain only digits"}}, {"error", "Bad Request"}, {"statusCode", 400}},
            400);
      }
      while (first < kept.size() && kept[first]["id"] != value) ++first;
      ++first;
    }
    constexpr size_t kPage = 100;
    Json data = Json::array();
    for (size_t n = first; n < std::min(kept.size(), first + kPage); ++n) data.push_back(kept[n]);
    const Json next =
        first + kPage < kept.size() ? Json(nextLink(data.back()["id"].get<std::string>())) : Json(nullptr);
    return FakeReply::json({{"data", data}, {"nextLink", next}});
  });
}

// The monitors that are down, as GET /monitors lists them when asked for "status" DOWN: one page.
void UptimeRobotFetchTest::serveMonitorsDown(const std::vector<Json>& monitors) {
  fake().replyBy("GET", kUptimeRobotHost, "/v3/monitors", [monitors](const RecordedRequest& request) {
    const auto items = browser::items(request.query);
    const bool down =
        std::ranges::find(items, std::pair<std::string, std::string>("status", "DOWN")) != items.end();
    return FakeReply::json({{"data", down ? Json(monitors) : Json::array()}, {"nextLink", nullptr}});
  });
}

// A busy account's incidents: `perDay` a minute long each day of the period before and the week
// (day T - 13 to day T, all of a day before 13:05), every fifth a slow response.
void UptimeRobotFetchTest::serveBusyIncidents(int perDay) {
  std::vector<Json> newestFirst;
  int64_t id = 358532761126055015;
  for (int day = 0; day >= -13; --day) {
    for (int i = perDay - 1; i >= 0; --i) {
      const double start = berlinCalendar().day(day) + 300 + i * (13.0 * 3600 / perDay);
      newestFirst.push_back(incident(std::to_string(id--), i % 5 == 4 ? "SlowResponse" : "Downtime",
                                     "Connection Timeout", start, start + 60));
    }
  }
  serveIncidents(std::move(newestFirst));
}

// Five pages reach back as far as the account's incidents allow: figures of a week read whole
// compare with the week before only when that was read whole too, a week the listing cut says so
// and compares with nothing, and its chart starts at the first day read whole. Slow responses are
// no outage, but the listing read them all the same.
TEST_F(UptimeRobotFetchTest, IncidentsCutAtTheirCapKeepOnlyTheDaysReadWhole) {
  const char* recent = "Only the most recent incidents were read.";
  struct Case {
    const char* name;
    int perDay;
    size_t requests;
    std::optional<double> count;  // the week's downtime incidents
    std::optional<double> previous;
    std::optional<std::string> note;  // of the count, the downtime and the list
    int firstChartDay;                // the day the chart starts at
    std::optional<std::string> chartNote;
  };
  for (const Case& c : std::vector<Case>{
           // 500 incidents reach back to day T - 9: the week before was not read whole.
           {"cut inside the period before", 50, 5, 7 * 40, std::nullopt,
            "Only the most recent incidents were read, not the whole period before, so there is no "
            "comparison.",
            -6, std::nullopt},
           // 500 incidents reach back to day T - 3: the week's first four days were never read.
           {"cut inside the current period", 125, 5, 4 * 100, std::nullopt, recent, -2,
            "Only the most recent incidents were read; the chart starts at the first day read whole."},
           {"not cut", 20, 3, 7 * 16, 7 * 16, std::nullopt, -6, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    serveBusyIncidents(c.perDay);
    serveMonitorsDown({});
    const Query count = query("incidents", QueryKind::total);
    const Query downtime = query("downtime", QueryKind::total);
    const Query chart = query("incidents", QueryKind::series);
    const Query list = query("downtime", QueryKind::list, "7d", "incidents");
    const auto results = fetch("all", {count, downtime, chart, list});

    EXPECT_EQ(sentTo("/v3/incidents").size(), c.requests);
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
    EXPECT_EQ(points.front(), (Point{.t = berlinCalendar().day(c.firstChartDay), .v = c.perDay / 5 * 4.0}));
    EXPECT_EQ(points.back(), (Point{.t = berlinCalendar().day(0), .v = c.perDay / 5 * 4.0}));
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
  }
}

// Five pages stop just before an incident that began before the oldest one read and ran on into the
// days read: the downtime of those days is never shown as whole nor compared, while the incident
// counts keep the days read whole.
TEST_F(UptimeRobotFetchTest, DowntimeOverACutListingIsNeverWhole) {
  for (const LongIncidentCase& c : longIncidentCases(500)) {
    SCOPED_TRACE(c.name);
    fake().reset();
    std::vector<Json> listed;
    int64_t id = 358532761126055015;
    for (const IncidentTimes& times : c.newestFirst()) {
      listed.push_back(
          incident(std::to_string(id--), "Downtime", "Connection Timeout", times.start, times.end));
    }
    serveIncidents(std::move(listed));
    serveMonitorsDown({});
    expectWeekFigures(c, [this](const std::vector<Query>& queries) { return fetch("all", queries); });
  }
}

// Every outage that overlaps a figure's days counts there: one open since long before them, which
// the monitor that is down names as its last incident, and one resolved inside them that began
// before; an incident both the list and the monitor bring counts once.
TEST_F(UptimeRobotFetchTest, DowntimeCountsEveryOutageThatOverlapsItsDays) {
  expectDowntimeOfEveryOutage([this](const OutageAccount& account, const std::vector<Query>& queries) {
    fake().reset();
    std::vector<Json> listed;
    for (const PastIncident& past : account.newestFirst()) {
      listed.push_back(incident(past.id, "Downtime", "Connection Timeout", past.start, past.end));
    }
    const PastIncident open = account.open();
    serveMonitorsDown({monitorDown(
        804045264, incident(open.id, "Downtime", "Connection Timeout", open.start, std::nullopt))});
    serveIncidents(std::move(listed));
    return connector.fetch(project("all"), queries, at({}, account.now()));
  });
}

// A monitor down whose open incident cannot be read (none named, or one named resolved), or more
// monitors down than five pages hold: the downtime cannot know every outage, so it says so and
// compares with nothing, while the incident count, by start day, keeps its comparison.
TEST_F(UptimeRobotFetchTest, DowntimeWithoutEveryOpenIncidentIsPartial) {
  const Json resolved = incident("358532761126055015", "Downtime", "403 Forbidden", berlinCalendar().day(-30),
                                 berlinCalendar().day(-29));
  const struct {
    const char* name;
    std::function<void()> serve;
  } cases[] = {
      {"no last incident", [] { serveMonitorsDown({monitorDown(804045264, std::nullopt)}); }},
      {"a resolved last incident", [&] { serveMonitorsDown({monitorDown(804045264, resolved)}); }},
      {"more monitors down than five pages hold",
       [] {
         fake().replyEachPage("GET", kUptimeRobotHost, "/v3/monitors", [](int answered) {
           return FakeReply::json({{"data", Json::array({monitorDown(answered + 1, std::nullopt)})},
                                   {"nextLink", "/monitors?cursor=" + std::to_string(answered + 1)}});
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    serveIncidents({incident("358532761126055016", "Downtime", "Connection Timeout", berlinCalendar().day(-3),
                             berlinCalendar().day(-3) + 60)});
    c.serve();
    expectDowntimePartialCountWhole(
        [this](const std::vector<Query>& queries) { return fetch("all", queries); });
  }

  // One monitor down reads its own incident from the monitor it reads for its status, once.
  fake().reset();
  serveIncidents({});
  fake().reply(
      "GET", kUptimeRobotHost, "/v3/monitors/779",
      FakeReply::json(monitorDown(779, incident("358532761126055017", "Downtime", "Connection Timeout",
                                                berlinCalendar().day(-100), std::nullopt))));
  const Query down = query("monitors_down", QueryKind::realtime, "today");
  const Query today = query("downtime", QueryKind::total, "today");
  const auto one = fetch("779", {down, today});
  EXPECT_EQ(one.at(down.key()).value, 1);
  EXPECT_EQ(one.at(today.key()).value, 14 * 3600);
  EXPECT_EQ(one.at(today.key()).previous, 86400);
  EXPECT_EQ(sentTo("/v3/monitors/779").size(), 1u);
}

TEST_F(UptimeRobotFetchTest, AnyFailedRequestOrAMissingKeyEndsTheFetch) {
  fake().reply("GET", kUptimeRobotHost, "/v3/monitors/779/stats/uptime", FakeReply::json({{"uptime", 99}}));
  fake().reply("GET", kUptimeRobotHost, "/v3/monitors/779/stats/uptime", FakeReply::json({{"uptime", 98}}));
  fake().reply("GET", kUptimeRobotHost, "/v3/incidents", FakeReply::rateLimited("60"));
  expectError(thrownError([&] {
                fetch("779", {query("uptime", QueryKind::total), query("incidents", QueryKind::total)});
              }),
              {{}, Kind::rateLimited, "UptimeRobot is rate limiting requests.", 60});

  fake().reset();
  EXPECT_TRUE(fetch("779", {}).empty());
  FetchContext noKey = at();
  noKey.secrets.clear();
  expectError(thrownError([&] { fetch("779", {}, noKey); }),
              {{}, Kind::auth, "The UptimeRobot key is missing."});
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::uptimerobot_test
