#include "connectors/shared/state_answer.h"

#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "connectors/shared/cut_note.h"
#include "core/support/days.h"
#include "core/support/numbers.h"

namespace morvi {

QueryResult stateAnswer(const Query& query, double value, const ProjectRecord& project,
                        const FetchContext& ctx, MetricUnit unit, const std::optional<std::string>& currency,
                        const std::optional<std::string>& note, const std::optional<std::string>& cut) {
  const TimeZone tz = Days::currentZone();
  const std::string today = Days::string(ctx.now, tz);
  ctx.cache->setDaily(project.id, query.metric, today, value);

  const DayWindow window = Days::windows(query.range, ctx.now, tz);
  std::map<std::string, double> kept;
  for (const auto& point :
       ctx.cache->daily(project.id, query.metric, Days::string(window.prevStart, tz), today)) {
    kept[point.day] = point.value;
  }

  QueryResult result;
  result.status = "ok";
  result.value = Numbers::finite(value);
  result.unit = unit;
  result.currency = currency;
  result.asOf = ctx.now;
  // The sentence that says the figure is incomplete comes first: a note cut to its length (a long
  // list of left-out currencies) never loses it.
  result.note = CutNote::joined(cut, note);
  if (query.kind == QueryKind::series) {
    std::vector<Point> points;
    double carried = 0;
    for (int i = 0; i < window.days; ++i) {
      const double day = Days::add(i, window.start, tz);
      if (const auto found = kept.find(Days::string(day, tz)); found != kept.end()) carried = found->second;
      points.push_back({.t = day, .v = carried});
    }
    result.series = std::move(points);
    if (kept.size() < 3) result.note = CutNote::joined(cut, std::string(kTrendBuildsUp));
    return result;
  }
  // The day before the window, when kept, is the newest point before it.
  if (const auto after = kept.lower_bound(Days::string(window.start, tz)); after != kept.begin()) {
    result.previous = std::prev(after)->second;
  }
  return result;
}

std::optional<double> countBefore(double now, double change) {
  const auto before = Numbers::finite(now - change);
  if (!before || *before < 0) return std::nullopt;
  return before;
}

std::string countBeforeLeftOut(std::string_view service) {
  return std::string(service) +
         " reports a change over this period larger than the count itself, so the count before it is not "
         "shown.";
}

void setPreviousCount(QueryResult& answer, double change, std::string_view service) {
  answer.previous = answer.value ? countBefore(*answer.value, change) : std::nullopt;
  if (answer.value && !answer.previous)
    answer.note = CutNote::joined(answer.note, countBeforeLeftOut(service));
}

}  // namespace morvi
