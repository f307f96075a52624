#include <algorithm>
#include <set>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/web_analytics/plausible/plausible_api.h"
#include "connectors/web_analytics/plausible/plausible_connector.h"
#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/numbers.h"

namespace morvi {
namespace plausible {

constexpr size_t kListLimit = 12;

// The service's dimension of a top list; empty for a dimension it has none for.
std::string serviceDimension(const std::optional<std::string>& dimension) {
  const std::string id = dimension.value_or("");
  if (id == "pages") return "event:page";
  if (id == "sources") return "visit:source";
  if (id == "countries") return "visit:country_name";
  return {};
}

// The element at a position of a reply's array, when it is a finite number.
std::optional<double> num(const Json* array, size_t position) {
  if (array == nullptr || !array->is_array() || position >= array->size()) return std::nullopt;
  const Json& element = (*array)[position];
  if (!element.is_number()) return std::nullopt;
  return Numbers::finite(element.get<double>());
}

// Plausible works its bounce rate out of rounded figures and can answer 101: a share is shown
// within 0 and 100 %.
std::optional<double> shown(const std::string& metric, std::optional<double> figure) {
  if (metric == "bounce_rate" && figure) return std::clamp(*figure, 0.0, 100.0);
  return figure;
}

const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The first element of a result object's "dimensions" when it is text.
std::optional<std::string> firstDimension(const Json& result) {
  const Json* dimensions = member(result, "dimensions");
  if (dimensions == nullptr || !dimensions->is_array() || dimensions->empty() ||
      !(*dimensions)[0].is_string()) {
    return std::nullopt;
  }
  return (*dimensions)[0].get<std::string>();
}

// The window's first and last day (both included), as the service takes a date range.
Json span(double start, double end, TimeZone tz) {
  return Json::array({Days::string(start, tz), Days::string(Days::add(-1, end, tz), tz)});
}

// Per-fetch state: the address, key, site and zone every request shares.
struct Session {
  std::string base;
  std::string key;
  std::string site;
  TimeZone tz;
  std::stop_token stop;

  std::vector<Json> ask(const std::vector<std::string>& metrics, const Json& range,
                        Json extra = Json::object()) {
    Json body = std::move(extra);
    body["site_id"] = site;
    body["metrics"] = metrics;
    body["date_range"] = range;
    return query(base, key, body, stop);
  }
};

std::vector<std::string> sortedMetrics(const std::vector<Query>& group) {
  std::set<std::string> distinct;
  for (const Query& query : group) distinct.insert(query.metric);
  return {distinct.begin(), distinct.end()};
}

size_t positionOf(const std::vector<std::string>& metrics, const std::string& metric) {
  return static_cast<size_t>(std::ranges::find(metrics, metric) - metrics.begin());
}

const Json* firstMetrics(const std::vector<Json>& results) {
  return results.empty() ? nullptr : member(results.front(), "metrics");
}

void answerTotals(Session& session, const ProviderInfo& info, const std::string& range,
                  const std::vector<Query>& group, double now, std::map<std::string, QueryResult>& into) {
  const DayWindow window = Days::windows(range, now, session.tz);
  const std::vector<std::string> metrics = sortedMetrics(group);
  const std::vector<Json> current = session.ask(metrics, span(window.start, window.end, session.tz));
  const std::vector<Json> previous = session.ask(metrics, span(window.prevStart, window.prevEnd, session.tz));
  for (const Query& query : group) {
    const size_t position = positionOf(metrics, query.metric);
    QueryResult result;
    result.status = "ok";
    result.value = shown(query.metric, num(firstMetrics(current), position).value_or(0));
    result.previous = shown(query.metric, num(firstMetrics(previous), position));
    result.unit = info.metric(query.metric)->unit;
    result.asOf = now;
    into.insert_or_assign(query.key(), std::move(result));
  }
}

void answerSeries(Session& session, const ProviderInfo& info, const std::string& range,
                  const std::vector<Query>& group, double now, std::map<std::string, QueryResult>& into) {
  const DayWindow window = Days::windows(range, now, session.tz);
  const std::vector<std::string> metrics = sortedMetrics(group);
  const std::vector<Json> results =
      session.ask(metrics, span(window.start, window.end, session.tz), {{"dimensions", {"time:day"}}});
  // Day key → the day's numbers in the order of `metrics` (an element that is no number counts 0).
  std::map<std::string, std::vector<double>> byDay;
  for (const Json& result : results) {
    const auto day = firstDimension(result);
    if (!day) continue;
    std::vector<double> numbers;
    if (const Json* values = member(result, "metrics"); values != nullptr && values->is_array()) {
      for (size_t i = 0; i < std::min(values->size(), metrics.size()); ++i) {
        numbers.push_back(num(values, i).value_or(0));
      }
    }
    byDay.insert_or_assign(day->substr(0, 10), std::move(numbers));
  }
  for (const Query& query : group) {
    const size_t position = positionOf(metrics, query.metric);
    DayMap values;
    for (const auto& [day, numbers] : byDay) {
      if (position < numbers.size()) values[day] = *shown(query.metric, numbers[position]);
    }
    QueryResult result;
    result.series = SeriesMath::points(values, window.start, window.days, session.tz);
    const bool any = std::ranges::any_of(*result.series, [](const Point& point) { return point.v != 0; });
    result.status = any ? "ok" : "empty";
    if (query.metric == "pageviews" || query.metric == "visits") {
      result.value = Numbers::finite(SeriesMath::sum(values, window.start, window.days, session.tz));
    }
    result.unit = info.metric(query.metric)->unit;
    result.asOf = now;
    into.insert_or_assign(query.key(), std::move(result));
  }
}

QueryResult topList(Session& session, const ProviderInfo& info, const Query& query,
                    const std::string& dimension, double now) {
  const DayWindow window = Days::windows(query.range, now, session.tz);
  const std::vector<Json> results =
      session.ask({query.metric}, span(window.start, window.end, session.tz),
                  {{"dimensions", {dimension}},
                   {"order_by", Json::array({Json::array({query.metric, "desc"})})},
                   {"pagination", {{"limit", kListLimit}}}});
  std::vector<Row> rows;
  for (const Json& result : results) {
    if (rows.size() == kListLimit) break;
    const auto label = firstDimension(result);
    const auto value = num(member(result, "metrics"), 0);
    if (!label || !value) continue;
    rows.push_back({.label = label->empty() ? "Direct / None" : *label, .value = *value});
  }
  QueryResult result;
  result.status = rows.empty() ? "empty" : "ok";
  result.rows = std::move(rows);
  result.unit = info.metric(query.metric)->unit;
  result.asOf = now;
  return result;
}

// Visitors on the site now: a bare JSON number; any other reply counts 0.
double visitorsNow(const Session& session) {
  const HTTPResponse response = callRefusable(kName, {.url = session.base + "/api/v1/stats/realtime/visitors",
                                                      .headers = bearerAuth(session.key),
                                                      .query = {{"site_id", session.site}},
                                                      .stop = session.stop});
  try {
    const Json value = response.json();
    if (value.is_number()) return Numbers::finite(value.get<double>()).value_or(0);
  } catch (const MorviError&) {
    // A live count that cannot be read shows as nobody there rather than failing the fetch.
  }
  return 0;
}

// One fetch of a site's queries: per range the totals and the series, per list its breakdown,
// and one live count; a metric the catalogue lacks, and the queries of a request the service
// refuses, fail on their own.
class PlausibleFetch {
 public:
  PlausibleFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : session_{.base = base(ctx.source.meta),
                 .key = std::move(key),
                 .site = project.externalId,
                 .tz = Days::currentZone(),
                 .stop = ctx.stop},
        now_(ctx.now) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    // Ranges group in text order, so requests go out in the same order whatever the batch's order.
    std::map<std::string, std::vector<Query>> totals;
    std::map<std::string, std::vector<Query>> series;
    std::vector<Query> lists;
    std::vector<Query> live;
    for (const Query& query : queries) {
      if (info.metric(query.metric) == nullptr) {
        results_.insert_or_assign(query.key(), QueryResult::failed(kUnofferedShape, MetricUnit::count, now_));
        continue;
      }
      switch (query.kind) {
        case QueryKind::total:
          totals[query.range].push_back(query);
          break;
        case QueryKind::series:
          series[query.range].push_back(query);
          break;
        case QueryKind::list:
          lists.push_back(query);
          break;
        case QueryKind::realtime:
          live.push_back(query);
          break;
        case QueryKind::limit:
          break;
      }
    }

    for (const auto& [range, group] : totals) {
      answerUnlessRefused(group, results_, now_,
                          [&] { answerTotals(session_, info, range, group, now_, results_); });
    }
    for (const auto& [range, group] : series) {
      answerUnlessRefused(group, results_, now_,
                          [&] { answerSeries(session_, info, range, group, now_, results_); });
    }
    for (const Query& query : lists) {
      const std::string dimension = serviceDimension(query.dimension);
      if (dimension.empty()) continue;
      results_.insert_or_assign(
          query.key(),
          resultUnlessRefused([&] { return topList(session_, info, query, dimension, now_); }, now_));
    }
    if (!live.empty()) answerUnlessRefused(live, results_, now_, [&] { answerLive(live); });
    failUnanswered(queries, results_, now_);
    return std::move(results_);
  }

 private:
  void answerLive(const std::vector<Query>& live) {
    const double visitors = visitorsNow(session_);
    for (const Query& query : live) {
      QueryResult result;
      result.status = "ok";
      result.value = visitors;
      result.unit = MetricUnit::count;
      result.asOf = now_;
      result.note = "last 5 minutes";
      results_.insert_or_assign(query.key(), std::move(result));
    }
  }

  Session session_;
  double now_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace plausible

std::map<std::string, QueryResult> PlausibleConnector::fetch(const ProjectRecord& project,
                                                             const std::vector<Query>& queries,
                                                             const FetchContext& ctx) const {
  const std::string& key = requiredSecret(ctx, "key", "The Plausible key is missing.");
  return plausible::PlausibleFetch(project, ctx, key).run(queries, info());
}

}  // namespace morvi
