#include <algorithm>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/mixpanel/mixpanel_api.h"
#include "connectors/analytics/mixpanel/mixpanel_connector.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace mixpanel {

// The project's event names, at most one names request a calendar day: the list is kept in the
// cache under the project with the day key of the day it was read.
std::vector<std::string> eventNames(const ProjectRecord& project, const StringMap& meta,
                                    const FetchContext& ctx, const std::string& today) {
  const std::string cacheKey = "mixpanel:names:" + project.id;
  const std::string stamp = today + "|";
  if (const auto row = ctx.cache->kv(cacheKey); row && row->starts_with(stamp)) {
    const Json cached = Json::parse(row->substr(stamp.size()), nullptr, false);
    if (cached.is_array() && std::ranges::all_of(cached, [](const Json& item) { return item.is_string(); })) {
      return cached.get<std::vector<std::string>>();
    }
  }
  std::vector<std::string> names = mixpanel::names(meta, ctx.secrets, ctx.stop);
  ctx.cache->setKV(cacheKey, stamp + JsonCodec::dumpCompact(Json(names)));
  return names;
}

std::vector<Query> withMetric(const std::vector<Query>& queries, std::string_view metric) {
  std::vector<Query> matching;
  for (const Query& query : queries) {
    if (query.metric == metric) matching.push_back(query);
  }
  return matching;
}

double sumOver(const DayMap& days, const DayWindow& window) {
  return SeriesMath::sum(days, window.start, window.days, Days::currentZone());
}

// Event rows come from a map ordered by event name, and the stable sort of the top list keeps that
// order among equal counts: ties always read alphabetically.
QueryResult eventList(const Query& query, const EventDays& perEvent, double now) {
  const DayWindow window = Days::windows(query.range, now, Days::currentZone());
  std::vector<Row> rows;
  for (const auto& [event, days] : perEvent) rows.push_back({.label = event, .value = sumOver(days, window)});
  return AnalyticsKit::rows(std::move(rows), MetricUnit::count, now, std::nullopt);
}

void answerEvents(const std::vector<Query>& queries, const std::vector<std::string>& names,
                  const StringMap& meta, const FetchContext& ctx, double today,
                  std::map<std::string, QueryResult>& results) {
  const auto perEvent = daily(
      meta, ctx.secrets, names, "general",
      earliestStart(queries, ctx.now, Days::currentZone(), AnalyticsKit::kFirstDayRule), today, ctx.stop);
  DayMap totals;
  for (const auto& [event, days] : perEvent) {
    for (const auto& [day, count] : days) totals[day] += count;
  }
  std::optional<std::string> note;
  if (names.size() >= static_cast<size_t>(kNameLimit)) {
    note = "top " + std::to_string(kNameLimit) + " events";
  }
  for (const Query& query : queries) {
    if (query.kind == QueryKind::list) {
      results.insert_or_assign(query.key(), eventList(query, perEvent, ctx.now));
      continue;
    }
    QueryResult result = SeriesMath::answer(query, totals, MetricUnit::count, ctx.now, Days::currentZone(),
                                            std::nullopt, std::nullopt);
    result.note = note;
    results.insert_or_assign(query.key(), std::move(result));
  }
}

// Unique users of a multi-day range: one count per period, keyed by the period's first day.
QueryResult uniqueTotal(const std::string& event, const DayWindow& window, const StringMap& meta,
                        const FetchContext& ctx, const std::string& label) {
  const QueryItems items{{"event", event},
                         {"type", "unique"},
                         {"interval", std::to_string(window.days)},
                         {"from_date", AnalyticsKit::dayKey(window.prevStart)},
                         {"to_date", AnalyticsKit::dayKey(Days::add(-1, window.end, Days::currentZone()))}};
  const Json reply = get(meta, ctx.secrets, "/segmentation", items, ctx.stop).object();
  const Json* data = JsonAccess::checkedDict(reply, "data");
  const Json* values = data == nullptr ? nullptr : JsonAccess::checkedDict(*data, "values");
  const Json* periods = values == nullptr ? nullptr : JsonAccess::checkedDict(*values, event);
  DayMap buckets;
  if (periods != nullptr) {
    for (const auto& [key, count] : periods->items()) {
      if (const auto value = AnalyticsKit::num(&count)) buckets[key] = *value;
    }
  }
  auto at = [&](const std::string& key) -> std::optional<double> {
    const auto found = buckets.find(key);
    return found == buckets.end() ? std::nullopt : std::optional<double>(found->second);
  };
  QueryResult result;
  result.status = "ok";
  result.value = at(AnalyticsKit::dayKey(window.start));
  if (!result.value) result.value = buckets.empty() ? 0.0 : buckets.rbegin()->second;
  result.previous = at(AnalyticsKit::dayKey(window.prevStart));
  if (!result.previous && buckets.size() >= 2) result.previous = std::next(buckets.rbegin())->second;
  result.unit = MetricUnit::count;
  result.asOf = ctx.now;
  result.note = label;
  return result;
}

void answerVisitors(const std::vector<Query>& queries, const std::vector<std::string>& names,
                    const StringMap& meta, const FetchContext& ctx, double today,
                    std::map<std::string, QueryResult>& results) {
  std::string event(FormFields::trimBlanks(FormFields::entry(meta, "event")));
  if (event.empty() && names.empty()) {
    for (const Query& query : queries)
      results.insert_or_assign(query.key(), QueryResult::empty(MetricUnit::count));
    return;
  }
  if (event.empty()) event = names.front();
  const std::string label = "users who did " + event;

  auto perEvent = daily(meta, ctx.secrets, {event}, "unique",
                        earliestStart(queries, ctx.now, Days::currentZone(), AnalyticsKit::kFirstDayRule),
                        today, ctx.stop);
  const DayMap& days = perEvent[event];
  const TimeZone tz = Days::currentZone();

  std::map<std::string, QueryResult> totalsByRange;  // ordered by range text: a fixed request order
  for (const Query& query : queries) {
    if (query.kind == QueryKind::series) {
      QueryResult result = AnalyticsKit::series(days, query.range, MetricUnit::count, false, ctx.now);
      result.note = label;
      results.insert_or_assign(query.key(), std::move(result));
    } else {
      totalsByRange.emplace(query.range, QueryResult{});
    }
  }
  for (auto& [range, answer] : totalsByRange) {
    const DayWindow window = Days::windows(range, ctx.now, tz);
    if (window.days > 1) {
      answer = resultUnlessRefused([&] { return uniqueTotal(event, window, meta, ctx, label); }, ctx.now);
      continue;
    }
    auto dayValue = [&](double instant) {
      const auto found = days.find(AnalyticsKit::dayKey(instant));
      return found == days.end() ? 0.0 : found->second;
    };
    answer = {.status = "ok",
              .value = dayValue(window.start),
              .previous = dayValue(window.prevStart),
              .unit = MetricUnit::count,
              .asOf = ctx.now,
              .note = label};
  }
  for (const Query& query : queries) {
    if (query.kind != QueryKind::series) results.insert_or_assign(query.key(), totalsByRange.at(query.range));
  }
}

// One fetch of a project's queries: the event names (read once a day), then the events and the
// users who did the chosen event; the queries of a request the service refuses fail on their own.
class MixpanelFetch {
 public:
  MixpanelFetch(const ProjectRecord& project, const FetchContext& ctx)
      : project_(project), ctx_(ctx), meta_(ctx.source.meta) {
    meta_["project"] = project.externalId;
  }

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const std::vector<Query> supported = AnalyticsKit::offered(queries, info);
    std::map<std::string, QueryResult> results;
    // Every supported query hangs on the names; then the events and the users each on their own.
    if (!supported.empty()) {
      answerUnlessRefused(supported, results, ctx_.now, [&] {
        const TimeZone tz = Days::currentZone();
        const double today = Days::startOfDay(ctx_.now, tz);
        const std::vector<std::string> names = eventNames(project_, meta_, ctx_, Days::string(today, tz));
        if (const auto events = withMetric(supported, "events"); !events.empty()) {
          answerUnlessRefused(events, results, ctx_.now,
                              [&] { answerEvents(events, names, meta_, ctx_, today, results); });
        }
        if (const auto visitors = withMetric(supported, "visitors"); !visitors.empty()) {
          answerUnlessRefused(visitors, results, ctx_.now,
                              [&] { answerVisitors(visitors, names, meta_, ctx_, today, results); });
        }
      });
    }
    failUnanswered(queries, results);
    return results;
  }

 private:
  const ProjectRecord& project_;
  const FetchContext& ctx_;
  StringMap meta_;
};

}  // namespace mixpanel

std::map<std::string, QueryResult> MixpanelConnector::fetch(const ProjectRecord& project,
                                                            const std::vector<Query>& queries,
                                                            const FetchContext& ctx) const {
  requiredSecret(ctx, "secret", "The Mixpanel service account is missing.");
  return mixpanel::MixpanelFetch(project, ctx).run(queries, info());
}

}  // namespace morvi
