#include "connectors/google/ga4/ga4_reports.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "connectors/google/ga4/ga4_connector.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::ga4 {

namespace J = JsonAccess;

// The rows a list asks for; a reply never adds to them.
constexpr size_t kListRows = 12;
constexpr int kSeriesRowLimit = 400;

// The distinct metric ids of a group, in the order of the report's metrics.
std::vector<std::string> metricIds(const std::vector<Query>& group) {
  std::set<std::string> ids;
  for (const Query& query : group) ids.insert(query.metric);
  return {ids.begin(), ids.end()};
}

Json metricsOf(const std::vector<std::string>& ids) {
  Json metrics = Json::array();
  for (const std::string& id : ids) metrics.push_back({{"name", ga4::metricNames().at(id)}});
  return metrics;
}

size_t positionOf(const std::vector<std::string>& ids, const std::string& id) {
  return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

// The "value" text of a list of {"value": ...} objects' first entry.
std::optional<std::string> firstValueText(const Json& row, std::string_view list) {
  const auto entries = J::array(row, list);
  if (entries.empty()) return std::nullopt;
  return J::string(entries.front().get(), "value");
}

std::vector<std::optional<double>> values(const Json& row) {
  std::vector<std::optional<double>> read;
  for (const Json& entry : J::array(row, "metricValues")) read.push_back(J::number(entry, "value"));
  return read;
}

MetricUnit unitOf(const Frame& frame, const std::string& metric) {
  const MetricDef* def = frame.connector.metric(metric);
  return def ? def->unit : MetricUnit::count;
}

// Engagement rate arrives as a fraction of sessions (0.7239 for 72.39 %) and is shown as a
// percentage; a figure above 1 is no fraction of sessions, so it is read as the percentage itself.
// A figure too large to scale counts as missing.
double scaled(const std::string& metric, double value) {
  const double shown = metric == "engagement_rate" && value <= 1 ? value * 100 : value;
  return std::isfinite(shown) ? shown : 0;
}

std::optional<std::string> currencyFor(const std::string& metric, const Json& report) {
  if (metric != "revenue") return std::nullopt;
  const Json* metadata = J::dict(report, "metadata");
  return metadata ? J::string(*metadata, "currencyCode") : std::nullopt;
}

// Google counts a property's days in its reporting zone, which every report names; the computer's
// zone stands in for a report that names none the system knows.
TimeZone propertyZone(const Json& report) {
  const Json* metadata = J::dict(report, "metadata");
  const auto name = metadata ? J::string(*metadata, "timeZone") : std::nullopt;
  if (name) {
    if (const auto zone = Days::zone(*name)) return *zone;
  }
  return Days::currentZone();
}

double entry(const std::vector<std::optional<double>>& list, size_t position) {
  return position < list.size() ? list[position].value_or(0) : 0;
}

std::pair<Json, Json> dateRanges(const std::string& range) {
  const auto span = [](const std::string& start, const std::string& end) {
    return Json{{"startDate", start}, {"endDate", end}};
  };
  if (range == "today") return {span("today", "today"), span("yesterday", "yesterday")};
  if (range == "yesterday") return {span("yesterday", "yesterday"), span("2daysAgo", "2daysAgo")};
  const int n = Query::daysOf(range);
  const auto ago = [](int days) { return std::to_string(days) + "daysAgo"; };
  return {span(ago(n - 1), "today"), span(ago(2 * n - 1), ago(n))};
}

Plan totals(const Frame& frame, std::vector<Query> group) {
  const std::vector<std::string> ids = metricIds(group);
  const auto [current, previous] = dateRanges(group.front().range);
  Plan plan;
  plan.body = {{"dateRanges", {current, previous}}, {"metrics", metricsOf(ids)}, {"keepEmptyRows", true}};
  plan.queries = group;
  plan.apply = [frame, ids, group = std::move(group)](const Json& report) {
    std::vector<std::optional<double>> now(ids.size());
    std::vector<std::optional<double>> before(ids.size());
    for (const Json& row : J::array(report, "rows")) {
      const std::string range = firstValueText(row, "dimensionValues").value_or("date_range_0");
      (range == "date_range_1" ? before : now) = values(row);
    }
    for (const Query& query : group) {
      const size_t at = positionOf(ids, query.metric);
      QueryResult result{.status = "ok",
                         .value = scaled(query.metric, entry(now, at)),
                         .previous = scaled(query.metric, entry(before, at)),
                         .unit = unitOf(frame, query.metric),
                         .currency = currencyFor(query.metric, report),
                         .asOf = frame.now};
      frame.results[query.key()] = std::move(result);
    }
  };
  return plan;
}

Plan series(const Frame& frame, std::vector<Query> group) {
  const std::vector<std::string> ids = metricIds(group);
  Plan plan;
  plan.body = {{"dateRanges", {dateRanges(group.front().range).first}},
               {"dimensions", {{{"name", "date"}}}},
               {"metrics", metricsOf(ids)},
               {"orderBys", {{{"dimension", {{"dimensionName", "date"}}}}}},
               {"limit", kSeriesRowLimit}};
  plan.queries = group;
  plan.apply = [frame, ids, group = std::move(group)](const Json& report) {
    const TimeZone tz = propertyZone(report);
    const TimeZone local = Days::currentZone();
    std::map<std::string, std::vector<std::optional<double>>> byDay;
    std::string latest = Days::string(frame.now, tz);
    for (const Json& row : J::array(report, "rows")) {
      const auto digits = firstValueText(row, "dimensionValues");
      if (!digits || digits->size() != 8) continue;
      std::string day = digits->substr(0, 4) + "-" + digits->substr(4, 2) + "-" + digits->substr(6, 2);
      latest = std::max(latest, day);
      byDay[std::move(day)] = values(row);
    }
    const double end = Days::date(latest, tz).value_or(Days::startOfDay(frame.now, tz));
    const std::string& range = group.front().range;
    double last = end;
    if (range == "yesterday") {
      const auto newest = byDay.empty() ? std::nullopt : Days::date(byDay.rbegin()->first, tz);
      last = newest.value_or(Days::add(-1, end, tz));
    }
    const int n = Query::daysOf(range);
    const double first = Days::add(1 - n, last, tz);
    for (const Query& query : group) {
      const size_t at = positionOf(ids, query.metric);
      std::vector<Point> points;
      double sum = 0;
      bool anyFigure = false;
      for (int i = 0; i < n; ++i) {
        const double day = Days::add(i, first, tz);
        const std::string key = Days::string(day, tz);
        const auto found = byDay.find(key);
        const double v = scaled(query.metric, found == byDay.end() ? 0 : entry(found->second, at));
        // Each property day is drawn at the computer's midnight of the same date, in line with the
        // other sources' days.
        points.push_back({.t = Days::date(key, local).value_or(day), .v = v});
        sum += v;
        anyFigure = anyFigure || v != 0;
      }
      const MetricUnit unit = unitOf(frame, query.metric);
      QueryResult result{.status = anyFigure ? "ok" : "empty",
                         .value = unit == MetricUnit::percent ? std::nullopt : std::optional(sum),
                         .series = std::move(points),
                         .unit = unit,
                         .currency = currencyFor(query.metric, report),
                         .asOf = frame.now};
      frame.results[query.key()] = std::move(result);
    }
  };
  return plan;
}

Plan list(const Frame& frame, Query query, const std::string& dimension) {
  const std::string& metric = ga4::metricNames().at(query.metric);
  Plan plan;
  plan.body = {{"dateRanges", {dateRanges(query.range).first}},
               {"dimensions", {{{"name", dimension}}}},
               {"metrics", {{{"name", metric}}}},
               {"orderBys", {{{"metric", {{"metricName", metric}}}, {"desc", true}}}},
               {"limit", kListRows}};
  plan.queries = {query};
  plan.apply = [frame, query = std::move(query)](const Json& report) {
    std::vector<Row> rows;
    for (const Json& row : J::array(report, "rows")) {
      if (rows.size() == kListRows) break;
      auto label = firstValueText(row, "dimensionValues");
      const auto firstValues = values(row);
      if (!label || firstValues.empty() || !firstValues.front()) continue;
      if (label->empty()) label = "(not set)";
      rows.push_back({.label = std::move(*label), .value = *firstValues.front()});
    }
    QueryResult result{.status = rows.empty() ? "empty" : "ok",
                       .rows = std::move(rows),
                       .unit = unitOf(frame, query.metric),
                       .asOf = frame.now};
    frame.results[query.key()] = std::move(result);
  };
  return plan;
}

double realtimeFigure(const Json& report) {
  const auto rows = J::array(report, "rows");
  if (rows.empty()) return 0;
  const auto figures = values(rows.front().get());
  return figures.empty() ? 0 : figures.front().value_or(0);
}

}  // namespace morvi::ga4
