#include "connectors/uptime/outages.h"

#include <algorithm>
#include <cmath>

#include "connectors/shared/internet_time.h"
#include "core/engine/answer_check.h"
#include "core/engine/series_math.h"
#include "core/support/days.h"
#include "core/support/text.h"

namespace morvi {
namespace Stamp {

constexpr double kMillisecondsAbove = 100'000'000'000;
// 10000-01-01T00:00:00Z: no incident lies beyond the year 9999.
constexpr double kYear10000 = 253'402'300'800;

}  // namespace Stamp

namespace Outages {

constexpr size_t kMaxRows = 12;
constexpr const char* kPartialNote = "Only the most recent incidents were read.";
constexpr const char* kChartNote =
    "Only the most recent incidents were read; the chart starts at the first day read whole.";
constexpr const char* kNoComparisonNote =
    "Only the most recent incidents were read, not the whole period before, so there is no comparison.";
constexpr const char* kOpenUnreadNote =
    "Not every incident still open could be read, so the downtime is partial.";

// The end of an outage's downtime: its end, or now while open; never later than now.
double stopOf(const Outage& outage, double now) {
  return std::min(outage.end.value_or(now), now);
}

QueryResult recentIncidents(const Query& query, const std::vector<Outage>& outages, double now) {
  const TimeZone tz = Days::currentZone();
  const DayWindow window = Days::windows(query.range, now, tz);
  std::vector<const Outage*> inWindow;
  for (const Outage& outage : outages) {
    if (outage.start >= window.start && outage.start < window.end) inWindow.push_back(&outage);
  }
  std::ranges::stable_sort(inWindow, [](const Outage* a, const Outage* b) { return a->start > b->start; });
  if (inWindow.size() > kMaxRows) inWindow.resize(kMaxRows);

  Days::Formatter days(tz);
  std::vector<Row> rows;
  for (const Outage* outage : inWindow) {
    rows.push_back({.label = outage->label,
                    .value = std::max(0.0, stopOf(*outage, now) - outage->start),
                    .extra = outage->end ? days.string(outage->start) : std::string("ongoing")});
  }
  QueryResult result;
  result.status = rows.empty() ? "empty" : "ok";
  result.rows = std::move(rows);
  result.unit = MetricUnit::duration;
  result.asOf = now;
  return result;
}

// Leaves out of the answer what a cut listing did not read whole, and gives the note that says so.
// Downtime counts on every day an incident spans, and the listing orders incidents by their start:
// an incident it never reached began earlier and may still run into any day it read, so no downtime
// figure over a cut listing is whole or compared.
std::optional<std::string> confine(QueryResult& result, const Query& query, const Reading& reading,
                                   double now) {
  const ListingReach& reach = reading.reach;
  if (!reach.cut()) {
    if (reading.openWhole || !isDowntimeFigure(query)) return std::nullopt;
    result.previous.reset();
    return kOpenUnreadNote;
  }
  const TimeZone tz = Days::currentZone();
  const Confined confined = confineToDays(result, query, wholeDaysOf(reach, tz), now, tz);
  if (query.metric == "downtime") {
    result.previous.reset();
    return kPartialNote;
  }
  switch (confined) {
    case Confined::nothing:
      return std::nullopt;
    case Confined::previous:
      return kNoComparisonNote;
    case Confined::current:
      break;
  }
  return query.kind == QueryKind::series ? kChartNote : kPartialNote;
}

}  // namespace Outages

std::optional<double> Stamp::parse(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) {
    double seconds = value->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    if (seconds > kMillisecondsAbove) seconds /= 1000;
    if (seconds < 0 || seconds >= kYear10000) return std::nullopt;
    return seconds;
  }
  if (value->is_string()) return internetTime(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> Stamp::parse(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(std::string(key));
  return found == object.end() ? std::nullopt : parse(&*found);
}

bool isIncidentQuery(const Query& query) {
  if (query.kind == QueryKind::list) return true;
  const bool incidentMetric = query.metric == "incidents" || query.metric == "downtime";
  return incidentMetric && (query.kind == QueryKind::total || query.kind == QueryKind::series);
}

bool isDowntimeFigure(const Query& query) {
  return query.metric == "downtime" && (query.kind == QueryKind::total || query.kind == QueryKind::series);
}

std::string Outages::label(std::string_view name, std::string_view cause) {
  constexpr size_t kMost = AnswerCheck::kLabelCharacters;
  if (cause.empty()) return Text::shortened(name, kMost);
  return Text::shortened(Text::shortened(name, kMost) + ": " + Text::shortened(cause, kMost), kMost);
}

std::optional<double> Outages::earliest(const std::vector<Query>& queries, double now) {
  const TimeZone tz = Days::currentZone();
  std::optional<double> earliest;
  for (const Query& query : queries) {
    const DayWindow window = Days::windows(query.range, now, tz);
    double needed = query.kind == QueryKind::total ? window.prevStart : window.start;
    if (isDowntimeFigure(query)) needed = Days::add(-kDowntimeMarginDays, needed, tz);
    if (!earliest || needed < *earliest) earliest = needed;
  }
  return earliest;
}

Outages::ByDay Outages::byDay(const std::vector<Outage>& outages, double now, double from) {
  const TimeZone tz = Days::currentZone();
  Days::Formatter days(tz);
  ByDay byDay;
  for (const Outage& outage : outages) {
    byDay.count[days.string(outage.start)] += 1;
    const double stop = stopOf(outage, now);
    double cursor = std::max(outage.start, from);
    while (cursor < stop) {
      const double nextDay = Days::add(1, Days::startOfDay(cursor, tz), tz);
      // A calendar that cannot step (an instant off its range) would walk in place for ever.
      if (!(nextDay > cursor)) break;
      const double piece = std::min(stop, nextDay);
      byDay.seconds[days.string(cursor)] += piece - cursor;
      cursor = piece;
    }
  }
  return byDay;
}

std::optional<QueryResult> Outages::answer(const Query& query, const std::vector<Outage>& outages, double now,
                                           const Reading& reading) {
  QueryResult result;
  if (query.kind == QueryKind::list) {
    if (query.metric != "downtime" || query.dimension != "incidents") return std::nullopt;
    result = recentIncidents(query, outages, now);
  } else {
    if (query.kind != QueryKind::total && query.kind != QueryKind::series) return std::nullopt;
    if (query.metric != "incidents" && query.metric != "downtime") return std::nullopt;
    const TimeZone tz = Days::currentZone();
    const ByDay days = byDay(outages, now, Days::windows(query.range, now, tz).prevStart);
    result = query.metric == "incidents" ? SeriesMath::answer(query, days.count, MetricUnit::count, now, tz,
                                                              std::nullopt, std::nullopt)
                                         : SeriesMath::answer(query, days.seconds, MetricUnit::duration, now,
                                                              tz, std::nullopt, std::nullopt);
  }
  result.note = confine(result, query, reading, now);
  return result;
}

}  // namespace morvi
