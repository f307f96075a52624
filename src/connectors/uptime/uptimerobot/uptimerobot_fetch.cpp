#include <algorithm>
#include <cmath>
#include <iterator>

#include "connectors/shared/cut_note.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/uptime/uptimerobot/uptimerobot_api.h"
#include "connectors/uptime/uptimerobot/uptimerobot_connector.h"
#include "core/support/days.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace uptimerobot {

constexpr int kMonitorPages = 5;
constexpr int kIncidentPages = 5;

using Results = std::map<std::string, QueryResult>;
using RangeGroups = std::map<std::string, std::vector<const Query*>>;

// Downtime, or an item that names no type; slow responses and visual changes are no outage.
bool isDowntime(const Json& incident) {
  const std::optional<std::string> type = JsonAccess::string(incident, "type");
  return !type || HTTPAscii::lower(*type) == "downtime";
}

std::string unixTime(double instant) {
  return std::to_string(Numbers::toInt64(instant).value_or(0));
}

// Per local day, the sum and the count of a reply's measurements, in seconds.
struct DayMeans {
  std::map<std::string, std::pair<double, int>> byDay;

  explicit DayMeans(const Json& reply) {
    Days::Formatter days(Days::currentZone());
    for (const Json& measurement : JsonAccess::array(reply, "time_series")) {
      const std::optional<double> at = Stamp::parse(measurement, "timestamp");
      const std::optional<double> milliseconds = JsonAccess::number(measurement, "value");
      if (!at || !milliseconds) continue;
      auto& [sum, count] = byDay[days.string(*at)];
      sum += *milliseconds / 1000;
      count += 1;
    }
  }

  std::vector<Point> series(const DayWindow& window) const {
    const TimeZone tz = Days::currentZone();
    std::vector<Point> points;
    for (int day = 0; day < window.days; ++day) {
      const double start = Days::add(day, window.start, tz);
      const auto found = byDay.find(Days::string(start, tz));
      const double mean = found == byDay.end() ? 0 : found->second.first / found->second.second;
      points.push_back({.t = start, .v = Numbers::finite(mean).value_or(0)});
    }
    return points;
  }
};

// One fetch of one project, its steps in the order the account's figures depend on nothing else:
// monitors down, uptime, response time, incidents, then a failed answer for whatever is left.
class UptimeRobotFetch {
 public:
  UptimeRobotFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : ctx_(ctx), key_(std::move(key)), tz_(Days::currentZone()) {
    if (project.externalId != "all") monitorId_ = project.externalId;
  }

  Results run(const std::vector<Query>& queries) {
    answerMonitorsDown(queries);
    RangeGroups uptime;
    RangeGroups speed;
    for (const Query& query : queries) {
      if (query.metric == "uptime" && query.kind == QueryKind::total) uptime[query.range].push_back(&query);
      if (query.metric == "response_time" &&
          (query.kind == QueryKind::total || query.kind == QueryKind::series)) {
        speed[query.range].push_back(&query);
      }
    }
    for (const auto& [range, group] : uptime) answerUptime(range, group);
    if (monitorId_) {
      for (const auto& [range, group] : speed) answerResponseTime(range, group);
    }
    answerIncidents(queries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  std::string monitorPath() const { return "/monitors/" + HTTP::encode(*monitorId_); }

  double clippedEnd(const DayWindow& window) const { return std::min(window.end, ctx_.now); }

  void answerMonitorsDown(const std::vector<Query>& queries) {
    std::vector<const Query*> wanted;
    for (const Query& query : queries) {
      if (query.metric == "monitors_down" &&
          (query.kind == QueryKind::total || query.kind == QueryKind::realtime)) {
        wanted.push_back(&query);
      }
    }
    if (wanted.empty()) return;
    double down = 0;
    std::optional<std::string> cut;
    if (monitorId_) {
      const auto status = JsonAccess::string(monitor(), "status");
      down = status && HTTPAscii::lower(*status) == "down" ? 1 : 0;
    } else {
      const UptimeKit::Paged& listed = monitorsDown();
      down = static_cast<double>(listed.items.size());
      cut = CutNote::when(listed.partial, CutNote::firstOnly(static_cast<int64_t>(listed.items.size()),
                                                             "monitors that are down"));
    }
    for (const Query* query : wanted) {
      results_[query->key()] = {
          .status = "ok", .value = down, .unit = MetricUnit::count, .asOf = ctx_.now, .note = cut};
    }
  }

  // The monitor, read once for its status and its open incident.
  const Json& monitor() {
    if (!monitor_) monitor_ = get(monitorPath(), key_, {}, ctx_.stop);
    return *monitor_;
  }

  // The monitors that are down, read once for their count and their open incidents.
  const UptimeKit::Paged& monitorsDown() {
    if (!monitorsDown_) monitorsDown_ = monitors(key_, {{"status", "DOWN"}}, kMonitorPages, ctx_.stop);
    return *monitorsDown_;
  }

  std::optional<double> uptime(double start, double end) const {
    if (monitorId_) {
      const Json reply = get(monitorPath() + "/stats/uptime", key_,
                             {{"from", internetTimeText(start)}, {"to", internetTimeText(end)}}, ctx_.stop);
      return JsonAccess::number(reply, "uptime");
    }
    const Json reply =
        get("/monitors/uptime-stats", key_,
            {{"timeFrame", "CUSTOM"}, {"start", unixTime(start)}, {"end", unixTime(end)}, {"logLimit", "1"}},
            ctx_.stop);
    return JsonAccess::number(reply, "overallUptime");
  }

  Json speed(double start, double end, bool series) const {
    QueryItems query{{"from", internetTimeText(start)}, {"to", internetTimeText(end)}};
    if (series) query.emplace_back("includeTimeSeries", "true");
    return get(monitorPath() + "/stats/response-time", key_, query, ctx_.stop);
  }

  // The whole account's entries carry the source: two accounts both have an "all" project, and
  // must never show each other's previous uptime.
  std::string uptimeEntry(const std::string& range) const {
    return monitorId_ ? "uptimerobot:uptime:" + *monitorId_ + ":" + range
                      : "uptimerobot:uptime:all:" + ctx_.source.id + ":" + range;
  }

  void answerUptime(const std::string& range, const std::vector<const Query*>& queries) {
    const DayWindow window = Days::windows(range, ctx_.now, tz_);
    const std::optional<double> current = uptime(window.start, clippedEnd(window));
    const std::string key = uptimeEntry(range);
    const std::string day = Days::string(window.prevStart, tz_);
    std::optional<double> previous = UptimeKit::storedFigure(*ctx_.cache, key, day);
    if (!previous) {
      previous = uptime(window.prevStart, window.prevEnd);
      if (previous) UptimeKit::storeFigure(*ctx_.cache, key, day, *previous);
    }
    for (const Query* query : queries) {
      results_[query->key()] = current ? QueryResult{.status = "ok",
                                                     .value = current,
                                                     .previous = previous,
                                                     .unit = MetricUnit::percent,
                                                     .asOf = ctx_.now}
                                       : QueryResult::empty(MetricUnit::percent, ctx_.now);
    }
  }

  void answerResponseTime(const std::string& range, const std::vector<const Query*>& queries) {
    const DayWindow window = Days::windows(range, ctx_.now, tz_);
    const auto isSeries = [](const Query* query) { return query->kind == QueryKind::series; };
    const Json reply = speed(window.start, clippedEnd(window), std::ranges::any_of(queries, isSeries));
    const std::optional<double> current = average(reply);

    std::optional<double> previous;
    if (!std::ranges::all_of(queries, isSeries)) {
      const std::string key = "uptimerobot:speed:" + *monitorId_ + ":" + range;
      const std::string day = Days::string(window.prevStart, tz_);
      previous = UptimeKit::storedFigure(*ctx_.cache, key, day);
      if (!previous) {
        previous = average(speed(window.prevStart, window.prevEnd, false));
        if (previous) UptimeKit::storeFigure(*ctx_.cache, key, day, *previous);
      }
    }

    const DayMeans days(reply);
    for (const Query* query : queries) {
      QueryResult result = QueryResult::empty(MetricUnit::duration, ctx_.now);
      if (current && isSeries(query)) {
        result = {.status = days.byDay.empty() ? "empty" : "ok",
                  .value = current,
                  .series = days.series(window),
                  .unit = MetricUnit::duration,
                  .asOf = ctx_.now};
      } else if (current) {
        result = {.status = "ok",
                  .value = current,
                  .previous = previous,
                  .unit = MetricUnit::duration,
                  .asOf = ctx_.now};
      }
      results_[query->key()] = std::move(result);
    }
  }

  // The downtime incidents from `from` on, page by page: the list takes no type and no page size,
  // and its next link need not repeat the filters, so each page asks with the filters and the
  // cursor the link names. A page may hold no downtime and still announce more. The list comes
  // newest first (its cursor is the last incident's id, the older ones follow), so every incident
  // read, downtime or not, tells how far back it reached.
  ListingReach downtimes(double from, const UptimeKit::ItemVisit& each) const {
    QueryItems filters;
    if (monitorId_) filters.emplace_back("monitor_id", *monitorId_);
    filters.emplace_back("started_after", internetTimeText(from));
    filters.emplace_back("started_before", internetTimeText(ctx_.now));
    ListingReach reach;
    reach.stop = readListing(
        {.by = PageBy::cursor,
         .url = "/incidents",
         .query = filters,
         .param = "cursor",
         .maxPages = kIncidentPages},
        [&](const std::string& path, const QueryItems& query) { return get(path, key_, query, ctx_.stop); },
        [&](const Json& reply) {
          for (const Json& item : JsonAccess::array(reply, "data")) {
            if (const auto start = uptimerobot::startedAt(item)) reach.reached(*start);
            if (isDowntime(item)) each(item);
          }
          if (!announcesMore(reply)) return PageStep::end();
          const auto cursor = uptimerobot::cursor(reply);
          return cursor && !cursor->empty() ? PageStep::to(cursor) : PageStep::cutShort(ListingStop::lost);
        });
    return reach;
  }

  // The incident list takes no filter by state: a monitor that is down has its open incident as its
  // last one, so the monitors that are down name every incident still open, whenever it began. True
  // when it read them all: every monitor down, each naming when its incident began.
  bool openDowntimes(const UptimeKit::ItemVisit& each) {
    const auto visit = [&](const Json& monitor) {
      const std::optional<Json> open = openIncident(monitor);
      if (!open) return true;
      if (!uptimerobot::startedAt(*open)) return false;
      each(*open);
      return true;
    };
    if (monitorId_) return visit(monitor());
    const UptimeKit::Paged& down = monitorsDown();
    bool whole = !down.partial;
    for (const Json& item : down.items) whole = visit(item) && whole;
    return whole;
  }

  void answerIncidents(const std::vector<Query>& queries) {
    const auto started = [&](double from, const UptimeKit::ItemVisit& each) { return downtimes(from, each); };
    const auto open = [&](const UptimeKit::ItemVisit& each) { return openDowntimes(each); };
    const auto outage = [&](const Json& item) { return uptimerobot::outage(item, monitorId_); };
    UptimeKit::answerIncidents(queries, ctx_.now, {.started = started, .open = open, .outage = outage},
                               results_);
  }

  const FetchContext& ctx_;
  std::string key_;
  TimeZone tz_;
  std::optional<std::string> monitorId_;
  std::optional<Json> monitor_;
  std::optional<UptimeKit::Paged> monitorsDown_;
  Results results_;
};

}  // namespace uptimerobot

std::map<std::string, QueryResult> UptimeRobotConnector::fetch(const ProjectRecord& project,
                                                               const std::vector<Query>& queries,
                                                               const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", "UptimeRobot");
  return uptimerobot::UptimeRobotFetch(project, ctx, key).run(queries);
}

}  // namespace morvi
