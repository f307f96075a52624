#include <algorithm>
#include <optional>

#include "connectors/ops/ops_kit.h"
#include "connectors/ops/sentry/sentry_run.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/refused_request.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::sentry {

constexpr const char* kRate = "crash_free_rate(session)";
constexpr const char* kNoSessions = "This project reports no sessions.";

// The first session group of the window, with the reply's "intervals" beside it; none when the
// project reports no sessions then.
std::optional<Json> sessions(const SentryRun& run, double from, double to, bool series) {
  const Json reply = run.get("/sessions/", {{"field", kRate},
                                            {"project", run.projectId},
                                            {"start", internetTimeText(from)},
                                            {"end", internetTimeText(to)},
                                            {"interval", "1d"},
                                            {"includeSeries", series ? "1" : "0"}})
                         .object();
  const auto groups = JsonAccess::array(reply, "groups");
  if (groups.empty()) return std::nullopt;
  Json group = groups.front().get();
  if (reply.contains("intervals")) {
    group["intervals"] = reply["intervals"];
  } else {
    group.erase("intervals");
  }
  return group;
}

// The crash-free share of the group's totals in percent.
std::optional<double> rate(const std::optional<Json>& group) {
  const Json* totals = group ? JsonAccess::dict(*group, "totals") : nullptr;
  if (!totals || !totals->contains(kRate)) return std::nullopt;
  const Json& value = (*totals)[kRate];
  if (!value.is_number()) return std::nullopt;
  return Numbers::finite(value.get<double>() * 100);
}

// Day key → percent of each interval that reported a rate.
std::map<std::string, double> dailyRates(const Json& group) {
  std::map<std::string, double> byDay;
  const Json* series = JsonAccess::dict(group, "series");
  if (!series || !group.contains("intervals")) return byDay;
  const Json& intervals = group["intervals"];
  const auto values = series->find(kRate);
  if (!intervals.is_array() || values == series->end() || !values->is_array()) return byDay;
  for (size_t i = 0; i < values->size() && i < intervals.size(); ++i) {
    const Json& value = (*values)[i];
    if (!intervals[i].is_string() || !value.is_number()) continue;
    const std::optional<double> percent = Numbers::finite(value.get<double>() * 100);
    if (percent) byDay[intervals[i].get<std::string>().substr(0, 10)] = *percent;
  }
  return byDay;
}

// One point per day of the window; a day without a rate carries the last one seen, the first days
// the earliest one reported.
std::vector<Point> carried(const std::map<std::string, double>& byDay, const DayWindow& window) {
  std::vector<Point> points;
  double value = byDay.begin()->second;
  for (int i = 0; i < window.days; ++i) {
    const double day = utcDayAfter(window.start, i);
    if (const auto found = byDay.find(utcDayKey(day)); found != byDay.end()) value = found->second;
    points.push_back({.t = day, .v = value});
  }
  return points;
}

void answerCrashFree(const SentryRun& run, const std::vector<Query>& queries,
                     std::map<std::string, QueryResult>& results) {
  const QueryResult none{
      .status = "empty", .unit = MetricUnit::percent, .asOf = run.now, .note = kNoSessions};
  const auto isCrashFree = [](const Query& query) {
    return query.metric == "crash_free_sessions" &&
           (query.kind == QueryKind::total || query.kind == QueryKind::series);
  };
  for (const auto& [range, group] : byRange(queries, isCrashFree)) {
    const DayWindow window = OpsKit::win(range, run.now);
    const double from = std::max(window.start, run.earliest);
    const double to = std::min(window.end, run.now);
    const auto has = [&](QueryKind kind) {
      return std::ranges::any_of(group, [kind](const Query* query) { return query->kind == kind; });
    };
    const auto answerKind = [&](QueryKind kind, const std::function<QueryResult()>& read) {
      if (!has(kind)) return;
      const QueryResult answer = resultUnlessRefused(read, run.now);
      for (const Query* query : group) {
        if (query->kind == kind) results[query->key()] = answer;
      }
    };
    answerKind(QueryKind::total, [&] {
      const std::optional<double> value = rate(sessions(run, from, to, false));
      std::optional<double> previous;
      if (window.prevStart >= run.earliest)
        previous = rate(sessions(run, window.prevStart, window.prevEnd, false));
      return value ? QueryResult{.status = "ok",
                                 .value = value,
                                 .previous = previous,
                                 .unit = MetricUnit::percent,
                                 .asOf = run.now}
                   : none;
    });
    answerKind(QueryKind::series, [&] {
      const std::optional<Json> sessionGroup = sessions(run, from, to, true);
      const std::map<std::string, double> byDay =
          sessionGroup ? dailyRates(*sessionGroup) : std::map<std::string, double>{};
      return byDay.empty() ? none
                           : QueryResult{.status = "ok",
                                         .value = rate(sessionGroup),
                                         .series = carried(byDay, window),
                                         .unit = MetricUnit::percent,
                                         .asOf = run.now};
    });
  }
}

}  // namespace morvi::sentry
