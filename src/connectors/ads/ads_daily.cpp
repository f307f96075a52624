/*
 * Turns one account's per-day figures into query answers. A connector fills the day map through
 * add first; answer then works out the query's window and reads the total, the previous total and
 * the daily points through value, which either sums the metric or divides two sums. Answering
 * leaves the map unchanged, so one filled model serves many queries. The zone passed in has to be
 * the one the day keys were written in.
 */
#include "connectors/ads/ads_daily.h"

#include <cmath>
#include <vector>

#include "core/support/numbers.h"

namespace morvi {

void AdsDaily::add(const std::string& day, const std::string& metric, double value) {
  double& held = byDay[day][metric];
  const double sum = held + value;
  if (std::isfinite(sum)) held = sum;
}

double AdsDaily::sum(const std::string& metric, double start, int days, TimeZone tz) const {
  Days::Formatter keys = Days::formatter(tz);
  double total = 0;
  for (int i = 0; i < days; ++i) {
    // Days are matched by their text key, so a zone other than the report's would pick
    // neighbouring days without any error.
    const auto day = byDay.find(keys.string(Days::add(i, start, tz)));
    if (day == byDay.end()) continue;
    const auto figure = day->second.find(metric);
    if (figure != day->second.end()) total += figure->second;
  }
  return total;
}

double AdsDaily::value(const std::string& metric, const std::optional<Ratio>& ratio, double start, int days,
                       TimeZone tz) const {
  if (!ratio) return sum(metric, start, days, tz);
  // Both sides are summed before dividing, so busy days weigh more: 1 click in 10 impressions and
  // 1 in 90 give 2 / 100 × 100 = 2, not the mean of the two daily rates.
  const double bottom = sum(ratio->bottom, start, days, tz);
  if (!(bottom > 0)) return 0;
  return sum(ratio->top, start, days, tz) / bottom * ratio->scale;
}

QueryResult AdsDaily::answer(const Query& query, MetricUnit unit, const std::optional<Ratio>& ratio,
                             double now, TimeZone tz, const std::optional<std::string>& currency,
                             const std::optional<std::string>& note) const {
  const DayWindow window = Days::windows(query.range, now, tz);
  QueryResult result;
  result.status = "ok";
  result.value = Numbers::finite(value(query.metric, ratio, window.start, window.days, tz));
  if (query.kind == QueryKind::series) {
    std::vector<Point> points;
    bool anyFigure = false;
    for (int i = 0; i < window.days; ++i) {
      const double day = Days::add(i, window.start, tz);
      // A rate is worked out for this day alone, so the points of a rate do not add up to its
      // total. A non-finite figure becomes 0 to keep one point for each day.
      const double v = Numbers::finite(value(query.metric, ratio, day, 1, tz)).value_or(0);
      anyFigure = anyFigure || v != 0;
      points.push_back({.t = day, .v = v});
    }
    if (!anyFigure) result.status = "empty";
    result.series = std::move(points);
  } else {
    result.previous = Numbers::finite(value(query.metric, ratio, window.prevStart, window.days, tz));
  }
  result.unit = unit;
  if (unit == MetricUnit::currency) result.currency = currency;
  result.asOf = now;
  result.note = note;
  return result;
}

const std::map<std::string, AdsDaily::Ratio>& clickRatios() {
  static const std::map<std::string, AdsDaily::Ratio> ratios{
      {"ctr", {.top = "clicks", .bottom = "impressions", .scale = 100}},
      {"cpc", {.top = "spend", .bottom = "clicks", .scale = 1}},
  };
  return ratios;
}

TimeZone adsTimeZone(const StringMap& meta) {
  const auto id = meta.find("timeZone");
  if (id != meta.end() && !id->second.empty()) {
    if (const auto zone = Days::zone(id->second)) return *zone;
  }
  return Days::currentZone();
}

std::pair<double, double> adsWindow(const Query& query, double now, TimeZone tz) {
  const DayWindow window = Days::windows(query.range, now, tz);
  // The window's end is the first instant after its last day, hence one day back: 7 days from the
  // 1st end at the 8th and give the 1st and the 7th.
  return {window.start, Days::add(-1, window.end, tz)};
}

}  // namespace morvi
