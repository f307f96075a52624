#include "connectors/shared/day_book_answers.h"

#include <algorithm>

#include "core/engine/series_math.h"
#include "core/support/days.h"
#include "core/support/numbers.h"

namespace morvi {

namespace {

// What the book holds of a service that keeps only its latest days: the days it has read.
std::optional<SeriesMath::Reach> reachOf(const DayBook& book, const std::optional<KeptDays>& kept) {
  if (!kept) return std::nullopt;
  return SeriesMath::Reach{.service = kept->service,
                           .keeps = kept->keeps,
                           .holds = [&book](const std::string& day) { return book.days.contains(day); }};
}

// The note of what a window covers goes before the connector's own.
std::optional<std::string> joined(const std::optional<std::string>& first,
                                  const std::optional<std::string>& then) {
  if (!first) return then;
  if (!then) return first;
  return *first + " " + *then;
}

}  // namespace

QueryResult flow(const Query& query, const DayBook& book, const std::optional<std::string>& metric,
                 MetricUnit unit, const std::optional<std::string>& currency, double now,
                 const std::optional<std::string>& note, const std::optional<KeptDays>& kept) {
  const DayMap values = book.series(metric.value_or(query.metric));
  QueryResult result =
      SeriesMath::answer(query, values, unit, now, Days::utc(), currency, std::nullopt, reachOf(book, kept));
  if (query.kind == QueryKind::total) {
    const DayWindow window = Days::windows(query.range, now, Days::utc());
    if (!book.days.contains(utcDayKey(window.prevStart))) result.previous.reset();
  }
  result.note = joined(result.note, note);
  return result;
}

QueryResult lagged(const Query& query, const DayBook& book, double last, MetricUnit unit,
                   const std::optional<std::string>& currency, double now,
                   const std::optional<std::string>& note, const std::optional<KeptDays>& kept) {
  const int days = query.days();
  const DayMap values = book.series(query.metric);
  const double start = utcDayAfter(last, -(days - 1));
  const double previousStart = utcDayAfter(start, -days);
  const std::optional<SeriesMath::Reach> reach = reachOf(book, kept);
  const SeriesMath::Holds holds = reach ? reach->holds : SeriesMath::Holds{};
  auto points = SeriesMath::points(values, start, days, Days::utc(), holds);
  const int held = static_cast<int>(points.size());

  QueryResult result;
  // Sums of huge figures can overflow; an infinite total is no figure at all.
  result.value = Numbers::finite(SeriesMath::sum(values, start, days, Days::utc(), holds));
  if (reach && held == 0) {
    // A window of which the service keeps no day has no figure, not a 0 it never counted.
    result.status = "empty";
    result.value.reset();
    if (query.kind == QueryKind::series) result.series = std::move(points);
  } else if (query.kind == QueryKind::series) {
    const bool allZero = std::ranges::all_of(points, [](const Point& point) { return point.v == 0; });
    result.status = allZero ? "empty" : "ok";
    result.series = std::move(points);
  } else {
    result.status = "ok";
    if (book.days.contains(utcDayKey(previousStart)) &&
        SeriesMath::holdsAll(previousStart, days, Days::utc(), holds)) {
      result.previous = Numbers::finite(SeriesMath::sum(values, previousStart, days, Days::utc()));
    }
  }
  result.unit = unit;
  result.currency = currency;
  result.asOf = now;
  result.dataDate = utcDayKey(last);
  const bool partial = reach && held > 0 && held < days;
  result.note = joined(partial ? std::optional(SeriesMath::reachNote(*reach, held)) : std::nullopt, note);
  return result;
}

}  // namespace morvi
