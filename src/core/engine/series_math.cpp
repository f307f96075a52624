#include "core/engine/series_math.h"

#include <algorithm>

#include "core/support/numbers.h"

namespace morvi::SeriesMath {

std::vector<Point> points(const DayMap& byDay, double start, int days, TimeZone tz, const Holds& holds) {
  std::vector<Point> series;
  if (days <= 0) return series;
  series.reserve(static_cast<size_t>(days));
  auto keys = Days::formatter(tz);
  for (int d = 0; d < days; ++d) {
    const double t = Days::add(d, start, tz);
    const std::string key = keys.string(t);
    if (holds && !holds(key)) continue;
    const auto found = byDay.find(key);
    const double v = found == byDay.end() ? 0 : Numbers::finite(found->second).value_or(0);
    series.push_back({t, v});
  }
  return series;
}

double sum(const DayMap& byDay, double start, int days, TimeZone tz, const Holds& holds) {
  double total = 0;
  for (const Point& point : points(byDay, start, days, tz, holds)) total += point.v;
  return total;
}

bool holdsAll(double start, int days, TimeZone tz, const Holds& holds) {
  if (!holds) return true;
  auto keys = Days::formatter(tz);
  for (int d = 0; d < days; ++d) {
    if (!holds(keys.string(Days::add(d, start, tz)))) return false;
  }
  return true;
}

std::string reachNote(const Reach& reach, int held) {
  const std::string last = held == 1 ? "Last day" : "Last " + std::to_string(held) + " days";
  // Days kept here from earlier reads reach further back than the service does.
  if (held > reach.keeps) {
    return last + ": " + reach.service + " keeps " + std::to_string(reach.keeps) +
           ", the rest was kept on this computer.";
  }
  return last + ", the most " + reach.service + " keeps.";
}

QueryResult answer(const Query& query, const DayMap& byDay, MetricUnit unit, double now, TimeZone tz,
                   std::optional<std::string> currency, std::optional<std::string> dataDate,
                   const std::optional<Reach>& reach) {
  const DayWindow window = Days::windows(query.range, now, tz);
  const int days = query.days();
  const Holds holds = reach ? reach->holds : Holds{};
  std::vector<Point> current = points(byDay, window.start, days, tz, holds);
  const size_t held = current.size();
  double total = 0;
  for (const Point& point : current) total += point.v;

  QueryResult result;
  result.status = "ok";
  // Sums of huge figures can overflow; an infinite total is no figure at all.
  result.value = Numbers::finite(total);
  const bool noneHeld = reach && held == 0;
  if (query.kind == QueryKind::series) {
    const bool allZero = std::ranges::all_of(current, [](const Point& point) { return point.v == 0; });
    if (allZero) result.status = "empty";
    result.series = std::move(current);
  } else if (!noneHeld && holdsAll(window.prevStart, days, tz, holds)) {
    result.previous = Numbers::finite(sum(byDay, window.prevStart, days, tz));
  }
  // A window of which the service keeps no day has no figure, not a 0 it never counted.
  if (noneHeld) {
    result.status = "empty";
    result.value.reset();
  }
  if (reach && held > 0 && held < static_cast<size_t>(days))
    result.note = reachNote(*reach, static_cast<int>(held));
  result.unit = unit;
  result.currency = std::move(currency);
  result.asOf = now;
  result.dataDate = std::move(dataDate);
  return result;
}

}  // namespace morvi::SeriesMath
