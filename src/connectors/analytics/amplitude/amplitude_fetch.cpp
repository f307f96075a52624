#include <algorithm>

#include "connectors/analytics/amplitude/amplitude_api.h"
#include "connectors/analytics/amplitude/amplitude_connector.h"
#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace amplitude {

// Daily metrics that add up over days: path and the items after the dates.
struct AddedMetric {
  const char* metric;
  const char* path;
  QueryItems extra;
};

// Daily metrics that are averaged over the days that have data.
struct AveragedMetric {
  const char* metric;
  const char* path;
};

const std::vector<AddedMetric>& addedMetrics() {
  static const std::vector<AddedMetric> table{
      {"new_users", "/users", {{"m", "new"}, {"i", "1"}}},
      {"events", "/events/segmentation", {{"e", R"({"event_type":"_all"})"}, {"m", "totals"}, {"i", "1"}}}};
  return table;
}

constexpr AveragedMetric kAveraged[] = {{"visit_duration", "/sessions/average"},
                                        {"sessions_per_user", "/sessions/peruser"}};

constexpr const char* kActiveSelector = R"({"event_type":"_active"})";

std::vector<Query> pick(const std::vector<Query>& queries, std::string_view metric, bool lists) {
  std::vector<Query> group;
  for (const Query& query : queries) {
    if (query.metric == metric && (query.kind == QueryKind::list) == lists) group.push_back(query);
  }
  return group;
}

QueryResult averaged(const Query& query, const DayMap& byDay, MetricUnit unit, double now) {
  if (query.kind == QueryKind::series) return AnalyticsKit::series(byDay, query.range, unit, false, now);
  const DayWindow window = Days::windows(query.range, now, Days::currentZone());
  const auto current = AnalyticsKit::mean(byDay, window.start, window.days);
  if (!current) return QueryResult::empty(unit);
  QueryResult result;
  result.status = "ok";
  result.value = current;
  result.previous = AnalyticsKit::mean(byDay, window.prevStart, window.days);
  result.unit = unit;
  result.asOf = now;
  if (window.days >= 2) result.note = "daily average";
  return result;
}

// One fetch of a project's queries: per metric, the daily figures its queries need, then the
// active users and the event list; the queries of a request the service refuses fail on their own.
class AmplitudeFetch {
 public:
  explicit AmplitudeFetch(const FetchContext& ctx)
      : account_{.meta = ctx.source.meta,
                 .secrets = ctx.secrets,
                 .now = ctx.now,
                 .today = Days::startOfDay(ctx.now, Days::currentZone()),
                 .stop = ctx.stop} {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const std::vector<Query> supported = AnalyticsKit::offered(queries, info);
    for (const AddedMetric& row : addedMetrics()) {
      const auto group = pick(supported, row.metric, false);
      if (group.empty()) continue;
      answerUnlessRefused(group, results_, account_.now, [&] {
        const DayMap byDay = daily(account_, row.path, group, row.extra);
        for (const Query& query : group) {
          results_.insert_or_assign(query.key(),
                                    SeriesMath::answer(query, byDay, MetricUnit::count, account_.now,
                                                       Days::currentZone(), std::nullopt, std::nullopt));
        }
      });
    }
    for (const AveragedMetric& row : kAveraged) {
      const auto group = pick(supported, row.metric, false);
      if (group.empty()) continue;
      const MetricUnit unit = AnalyticsKit::unit(info, row.metric);
      answerUnlessRefused(group, results_, account_.now, [&] {
        const DayMap byDay = daily(account_, row.path, group, {});
        for (const Query& query : group)
          results_.insert_or_assign(query.key(), averaged(query, byDay, unit, account_.now));
      });
    }
    if (const auto group = pick(supported, "visitors", false); !group.empty()) {
      answerUnlessRefused(group, results_, account_.now, [&] { answerActiveUsers(group); });
    }
    if (const auto group = pick(supported, "events", true); !group.empty()) {
      answerUnlessRefused(group, results_, account_.now, [&] { answerTopEvents(group); });
    }
    failUnanswered(queries, results_);
    return std::move(results_);
  }

 private:
  void answerActiveUsers(const std::vector<Query>& group) {
    const DayMap byDay = daily(account_, "/users", group, {{"m", "active"}, {"i", "1"}});
    std::map<std::string, QueryResult> totalsByRange;  // ordered by range text: a fixed request order
    for (const Query& query : group) {
      if (query.kind == QueryKind::series) {
        results_.insert_or_assign(
            query.key(), AnalyticsKit::series(byDay, query.range, MetricUnit::count, false, account_.now));
      } else {
        totalsByRange.emplace(query.range, QueryResult{});
      }
    }
    const TimeZone tz = Days::currentZone();
    for (auto& [range, answer] : totalsByRange) {
      const DayWindow window = Days::windows(range, account_.now, tz);
      answer = {.status = "ok", .unit = MetricUnit::count, .asOf = account_.now};
      if (window.days < 2) {
        auto at = [&](double day) {
          const auto found = byDay.find(AnalyticsKit::dayKey(day));
          return found == byDay.end() ? 0.0 : found->second;
        };
        answer.value = at(window.start);
        answer.previous = at(window.prevStart);
        continue;
      }
      answer = resultUnlessRefused(
          [&] {
            return QueryResult{
                .status = "ok",
                .value = uniques(account_, kActiveSelector, window.start, window.end).value_or(0),
                .previous = uniques(account_, kActiveSelector, window.prevStart, window.start),
                .unit = MetricUnit::count,
                .asOf = account_.now};
          },
          account_.now);
    }
    for (const Query& query : group) {
      if (query.kind != QueryKind::series)
        results_.insert_or_assign(query.key(), totalsByRange.at(query.range));
    }
  }

  void answerTopEvents(const std::vector<Query>& group) {
    const Json reply = get(account_.meta, account_.secrets, "/events/list", {}, account_.stop);
    std::vector<Row> rows;
    for (const Json& entry : JsonAccess::checkedArray(reply, "data")) {
      if (auto row = eventRow(entry)) rows.push_back(std::move(*row));
    }
    const QueryResult answer =
        AnalyticsKit::rows(std::move(rows), MetricUnit::count, account_.now, "this week");
    for (const Query& query : group) results_.insert_or_assign(query.key(), answer);
  }

  Account account_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace amplitude

std::map<std::string, QueryResult> AmplitudeConnector::fetch(const ProjectRecord&,
                                                             const std::vector<Query>& queries,
                                                             const FetchContext& ctx) const {
  requiredSecret(ctx, "secret", "The Amplitude keys are missing.");
  return amplitude::AmplitudeFetch(ctx).run(queries, info());
}

}  // namespace morvi
