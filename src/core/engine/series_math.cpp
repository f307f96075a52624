#include "core/engine/series_math.h"

#include <algorithm>

#include "core/support/numbers.h"

namespace morvi::SeriesMath {

std::vector<Point> points(const DayMap& byDay, double start, int days, TimeZone tz) {
  std::vector<Point> series;
  if (days <= 0) return series;
  series.reserve(static_cast<size_t>(days));
  auto keys = Days::formatter(tz);
  for (int d = 0; d < days; ++d) {
    const double t = Days::add(d, start, tz);
    const auto found = byDay.find(keys.string(t));
    const double v = found == byDay.end() ? 0 : Numbers::finite(found->second).value_or(0);
    series.push_back({t, v});
  }
  return series;
}

double sum(const DayMap& byDay, double start, int days, TimeZone tz) {
  double total = 0;
  for (const Point& point : points(byDay, start, days, tz)) total += point.v;
  return total;
}

QueryResult answer(const Query& query, const DayMap& byDay, MetricUnit unit, double now, TimeZone tz,
                   std::optional<std::string> currency, std::optional<std::string> dataDate) {
  const DayWindow window = Days::windows(query.range, now, tz);
  const int days = query.days();
  std::vector<Point> current = points(byDay, window.start, days, tz);
  double total = 0;
  for (const Point& point : current) total += point.v;

  QueryResult result;
  result.status = "ok";
  // Sums of huge figures can overflow; an infinite total is no figure at all.
  result.value = Numbers::finite(total);
  if (query.kind == QueryKind::series) {
    const bool allZero = std::ranges::all_of(current, [](const Point& point) { return point.v == 0; });
    if (allZero) result.status = "empty";
    result.series = std::move(current);
  } else {
    result.previous = Numbers::finite(sum(byDay, window.prevStart, days, tz));
  }
  result.unit = unit;
  result.currency = std::move(currency);
  result.asOf = now;
  result.dataDate = std::move(dataDate);
  return result;
}

}  // namespace morvi::SeriesMath
