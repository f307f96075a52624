#include "connectors/shared/day_book_answers.h"

#include <algorithm>

#include "core/engine/series_math.h"
#include "core/support/days.h"
#include "core/support/numbers.h"

namespace morvi {

QueryResult flow(const Query& query, const DayBook& book, const std::optional<std::string>& metric,
                 MetricUnit unit, const std::optional<std::string>& currency, double now,
                 const std::optional<std::string>& note) {
  const DayMap values = book.series(metric.value_or(query.metric));
  QueryResult result = SeriesMath::answer(query, values, unit, now, Days::utc(), currency, std::nullopt);
  if (query.kind == QueryKind::total) {
    const DayWindow window = Days::windows(query.range, now, Days::utc());
    if (!book.days.contains(utcDayKey(window.prevStart))) result.previous.reset();
  }
  result.note = note;
  return result;
}

QueryResult lagged(const Query& query, const DayBook& book, double last, MetricUnit unit,
                   const std::optional<std::string>& currency, double now,
                   const std::optional<std::string>& note) {
  const int days = query.days();
  const DayMap values = book.series(query.metric);
  const double start = utcDayAfter(last, -(days - 1));
  const double previousStart = utcDayAfter(start, -days);
  auto points = SeriesMath::points(values, start, days, Days::utc());

  QueryResult result;
  // Sums of huge figures can overflow; an infinite total is no figure at all.
  result.value = Numbers::finite(SeriesMath::sum(values, start, days, Days::utc()));
  if (query.kind == QueryKind::series) {
    const bool allZero = std::ranges::all_of(points, [](const Point& point) { return point.v == 0; });
    result.status = allZero ? "empty" : "ok";
    result.series = std::move(points);
  } else {
    result.status = "ok";
    if (book.days.contains(utcDayKey(previousStart))) {
      result.previous = Numbers::finite(SeriesMath::sum(values, previousStart, days, Days::utc()));
    }
  }
  result.unit = unit;
  result.currency = currency;
  result.asOf = now;
  result.dataDate = utcDayKey(last);
  result.note = note;
  return result;
}

}  // namespace morvi
