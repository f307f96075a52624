#include "connectors/revenue/state_answer.h"

#include <date/date.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <map>

#include "connectors/shared/internet_time.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

constexpr const char* kTrendNote = "The trend builds up on this computer, one point a day.";
constexpr size_t kPointsForTrend = 3;

}  // namespace

QueryResult stateAnswer(const Query& query, double value, const ProjectRecord& project,
                        const FetchContext& ctx, MetricUnit unit, const std::optional<std::string>& currency,
                        const std::optional<std::string>& note) {
  if (query.kind != QueryKind::total && query.kind != QueryKind::series) {
    return QueryResult::failed(kUnofferedShape, MetricUnit::count, ctx.now);
  }
  const TimeZone zone = Days::currentZone();
  const std::string today = Days::string(ctx.now, zone);
  if (ctx.cache) ctx.cache->setDaily(project.id, query.metric, today, value);

  const DayWindow window = Days::windows(query.range, ctx.now, zone);
  const std::string first = Days::string(window.start, zone);
  std::map<std::string, double> kept;
  if (ctx.cache) {
    for (const auto& point :
         ctx.cache->daily(project.id, query.metric, Days::string(window.prevStart, zone), today)) {
      kept[point.day] = point.value;
    }
  }

  QueryResult result;
  result.status = "ok";
  result.value = Numbers::finite(value);
  result.unit = unit;
  result.currency = currency;
  result.asOf = ctx.now;
  if (query.kind == QueryKind::total) {
    // The latest point before the window: the day before it when kept, else the nearest earlier one.
    const auto before = kept.lower_bound(first);
    if (before != kept.begin()) result.previous = std::prev(before)->second;
    result.note = note;
    return result;
  }
  std::vector<Point> series;
  std::optional<double> carried;
  auto keys = Days::formatter(zone);
  for (int d = 0; d < query.days(); ++d) {
    const double t = Days::add(d, window.start, zone);
    if (const auto found = kept.find(keys.string(t)); found != kept.end()) carried = found->second;
    series.push_back({t, carried.value_or(0)});
  }
  result.series = std::move(series);
  result.note = kept.size() >= kPointsForTrend ? note : std::optional<std::string>(kTrendNote);
  return result;
}

std::optional<double> isoTime(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string stamp = *text;
  // Finer fractions than milliseconds are dropped before a "Z" or "+" zone, so a stamp with
  // microseconds reads as the same instant as its millisecond form.
  if (const size_t dot = stamp.find('.'); dot != std::string::npos) {
    const size_t zoneAt = stamp.find_first_of("Z+", dot + 1);
    if (zoneAt != std::string::npos && zoneAt - dot - 1 > 3) stamp.erase(dot + 4, zoneAt - dot - 4);
  }
  return internetTime(stamp);
}

std::string isoText(double instant) {
  const auto seconds = std::chrono::seconds(Numbers::toInt64(std::floor(instant)).value_or(0));
  return date::format("%FT%TZ", date::sys_seconds(seconds));
}

}  // namespace morvi
