#include <algorithm>
#include <cmath>
#include <numeric>

#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/uptime/betterstack/betterstack_api.h"
#include "connectors/uptime/betterstack/betterstack_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace betterstack {

constexpr int kMonitorPages = 4;
constexpr int kIncidentPages = 12;
constexpr int kOpenIncidentPages = 4;
constexpr size_t kIncidentsPerPage = 50;
constexpr size_t kMostMonitorsInMean = 20;

using Results = std::map<std::string, QueryResult>;

// The sum divided by the count, as the service's own figures are averaged; values near the
// largest double would overflow the sum, so those are divided before they are added.
double mean(const std::vector<double>& values) {
  const double count = static_cast<double>(values.size());
  const double plain = std::accumulate(values.begin(), values.end(), 0.0) / count;
  if (std::isfinite(plain)) return plain;
  return std::accumulate(values.begin(), values.end(), 0.0,
                         [count](double sum, double value) { return sum + value / count; });
}

bool hasStringId(const Json& monitor, const std::string& id) {
  return JsonAccess::string(monitor, "id") == id;
}

// One fetch of one project: the token, the monitor (none for "all") and the answers so far.
class BetterStackFetch {
 public:
  BetterStackFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : ctx_(ctx), token_(std::move(token)) {
    if (project.externalId != "all") monitorId_ = project.externalId;
  }

  Results run(const std::vector<Query>& queries) {
    std::map<std::string, std::vector<const Query*>> uptimeByRange;
    std::vector<const Query*> down;
    for (const Query& query : queries) {
      if (query.metric == "uptime" && query.kind == QueryKind::total)
        uptimeByRange[query.range].push_back(&query);
      if (query.metric == "monitors_down" &&
          (query.kind == QueryKind::total || query.kind == QueryKind::realtime)) {
        down.push_back(&query);
      }
    }
    if (!down.empty() || (!monitorId_ && !uptimeByRange.empty())) {
      monitors_ = betterstack::monitors(token_, kMonitorPages, ctx_.stop).items;
    }
    if (!down.empty()) answerMonitorsDown(down);
    for (const auto& [range, group] : uptimeByRange) answerUptime(range, group);
    answerIncidents(queries);
    answerResponseTime(queries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerMonitorsDown(const std::vector<const Query*>& queries) {
    const auto inScope = [&](const Json& monitor) {
      return !monitorId_ || hasStringId(monitor, *monitorId_);
    };
    const auto count = std::ranges::count_if(monitors_, [&](const Json& monitor) {
      return inScope(monitor) && betterstack::status(monitor) == "down";
    });
    for (const Query* query : queries) {
      results_[query->key()] = {
          .status = "ok", .value = static_cast<double>(count), .unit = MetricUnit::count, .asOf = ctx_.now};
    }
  }

  void answerUptime(const std::string& range, const std::vector<const Query*>& queries) {
    const TimeZone tz = Days::currentZone();
    const DayWindow window = Days::windows(range, ctx_.now, tz);
    std::vector<std::string> eligible;
    for (const Json& monitor : monitors_) {
      const std::string status = betterstack::status(monitor);
      if (status == "paused" || status == "pending") continue;
      if (auto id = JsonAccess::string(monitor, "id")) eligible.push_back(std::move(*id));
    }
    std::vector<std::string> targets;
    if (monitorId_) {
      targets = {*monitorId_};
    } else {
      targets.assign(eligible.begin(), eligible.begin() + std::min(eligible.size(), kMostMonitorsInMean));
    }

    const std::string day = Days::string(window.prevStart, tz);
    std::vector<double> current;
    std::vector<double> previous;
    for (const std::string& id : targets) {
      if (auto value = betterstack::sla(id, window.start, window.end, token_, ctx_.stop)) {
        current.push_back(*value);
      }
      const std::string key = "betterstack:sla:" + id + ":" + range;
      if (auto stored = UptimeKit::storedFigure(*ctx_.cache, key, day)) {
        previous.push_back(*stored);
      } else if (auto value = betterstack::sla(id, window.prevStart, window.prevEnd, token_, ctx_.stop)) {
        UptimeKit::storeFigure(*ctx_.cache, key, day, *value);
        previous.push_back(*value);
      }
    }

    std::optional<std::string> note;
    if (!monitorId_) {
      note = targets.size() < eligible.size()
                 ? "Mean of the first " + std::to_string(targets.size()) + " monitors."
                 : std::string("Mean across monitors.");
    }
    for (const Query* query : queries) {
      if (current.empty()) {
        results_[query->key()] = QueryResult::empty(MetricUnit::percent, ctx_.now);
        continue;
      }
      QueryResult result{
          .status = "ok", .value = mean(current), .unit = MetricUnit::percent, .asOf = ctx_.now};
      if (!previous.empty()) result.previous = mean(previous);
      result.note = note;
      results_[query->key()] = std::move(result);
    }
  }

  void answerIncidents(const std::vector<Query>& queries) {
    const TimeZone tz = Days::currentZone();
    const auto started = [&](double from, const UptimeKit::ItemVisit& each) {
      // A day of margin at each end: the service filters by its own idea of the days. It takes no
      // sort order and lists the newest incident first, as its reference shows; the outage model
      // orders the incidents by their start all the same.
      QueryItems query{{"from", Days::string(Days::add(-1, from, tz), tz)},
                       {"to", Days::string(Days::add(1, ctx_.now, tz), tz)},
                       {"per_page", std::to_string(kIncidentsPerPage)}};
      if (monitorId_) query.emplace_back("monitor_id", *monitorId_);
      ListingReach reach;
      const bool cut = betterstack::eachItem(
          "/v3/incidents", token_, query, kIncidentsPerPage, kIncidentPages,
          [&](const Json& item) {
            if (const auto start = betterstack::startedAt(item)) reach.reached(*start);
            each(item);
          },
          ctx_.stop);
      reach.stop = cut ? ListingStop::cap : ListingStop::whole;
      return reach;
    };
    // The list filters incidents still open by "resolved", whenever they began.
    const auto open = [&](const UptimeKit::ItemVisit& each) {
      QueryItems query{{"resolved", "false"}, {"per_page", std::to_string(kIncidentsPerPage)}};
      if (monitorId_) query.emplace_back("monitor_id", *monitorId_);
      return !betterstack::eachItem("/v3/incidents", token_, query, kIncidentsPerPage, kOpenIncidentPages,
                                    each, ctx_.stop);
    };
    UptimeKit::answerIncidents(queries, ctx_.now,
                               {.started = started, .open = open, .outage = betterstack::outage}, results_);
  }

  void answerResponseTime(const std::vector<Query>& queries) {
    std::vector<const Query*> wanted;
    for (const Query& query : queries) {
      if (query.metric == "response_time" && query.kind == QueryKind::total) wanted.push_back(&query);
    }
    if (wanted.empty() || !monitorId_) return;
    const Json reply = UptimeKit::getObject(
        kApi, std::string(kBase) + "/v2/monitors/" + HTTP::encode(*monitorId_) + "/response-times", token_,
        {}, ctx_.stop);
    std::vector<double> values;
    const Json* data = JsonAccess::dict(reply, "data");
    const Json* attributes = data ? JsonAccess::dict(*data, "attributes") : nullptr;
    if (attributes) {
      for (const Json& region : JsonAccess::array(*attributes, "regions")) {
        for (const Json& point : JsonAccess::array(region, "response_times")) {
          if (auto value = JsonAccess::number(point, "response_time")) values.push_back(*value);
        }
      }
    }
    for (const Query* query : wanted) {
      results_[query->key()] = values.empty() ? QueryResult::empty(MetricUnit::duration, ctx_.now)
                                              : QueryResult{.status = "ok",
                                                            .value = mean(values),
                                                            .unit = MetricUnit::duration,
                                                            .asOf = ctx_.now,
                                                            .note = "last 24 hours"};
    }
  }

  const FetchContext& ctx_;
  std::string token_;
  std::optional<std::string> monitorId_;
  std::vector<Json> monitors_;
  Results results_;
};

}  // namespace betterstack

std::map<std::string, QueryResult> BetterStackConnector::fetch(const ProjectRecord& project,
                                                               const std::vector<Query>& queries,
                                                               const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Better Stack");
  return betterstack::BetterStackFetch(project, ctx, token).run(queries);
}

}  // namespace morvi
