#include "connectors/shared/listing_reach.h"

#include <algorithm>
#include <utility>

#include "connectors/shared/cut_note.h"

namespace morvi {

void ListingReach::reached(double sortKey) {
  stoppedAt = sortKey;
}

bool ListingReach::take(double sortKey, double from) {
  reached(sortKey);
  if (sortKey < from) return false;
  ++read;
  return true;
}

namespace {

bool holdsAll(const WholeDay& whole, double start, int days, TimeZone zone) {
  return daysHeld(whole, start, days, zone) == days;
}

// Whether a cut listing read nothing of the `days` days from `start`: each lies before the day it
// stopped in (or it read no item at all) and no earlier reading knows it.
bool readNoneOf(const ListingReach& reach, double start, int days, TimeZone zone) {
  if (!reach.stoppedAt && reach.read != 0) return false;
  const WholeDay whole = wholeDaysOf(reach, zone);
  const std::string stopDay = reach.stoppedAt ? Days::string(*reach.stoppedAt, zone) : "";
  for (int d = 0; d < days; ++d) {
    const std::string day = Days::string(Days::add(d, start, zone), zone);
    if (whole(day) || (!stopDay.empty() && day >= stopDay)) return false;
  }
  return true;
}

}  // namespace

int daysHeld(const WholeDay& whole, double start, int days, TimeZone zone) {
  int held = 0;
  for (int d = 0; d < days; ++d) held += whole(Days::string(Days::add(d, start, zone), zone)) ? 1 : 0;
  return held;
}

WholeDay wholeDaysOf(const ListingReach& reach, TimeZone zone) {
  std::string stopDay = reach.stoppedAt ? Days::string(*reach.stoppedAt, zone) : "";
  return [stopDay = std::move(stopDay), known = reach.knownThrough](const std::string& day) {
    return (!stopDay.empty() && day > stopDay) || (!known.empty() && day <= known);
  };
}

void dropFigure(QueryResult& result) {
  result.status = "empty";
  result.value.reset();
  result.previous.reset();
  if (result.series) result.series->clear();
}

bool dropUncounted(QueryResult& result, const ListingReach& reach) {
  if (!reach.cut() || reach.read != 0 || reach.stoppedAt || !reach.knownThrough.empty()) return false;
  dropFigure(result);
  return true;
}

Confined confineToDays(QueryResult& result, const Query& query, const WholeDay& whole, double now,
                       TimeZone zone) {
  if (query.kind == QueryKind::series) {
    if (!result.series) return Confined::nothing;
    const size_t before = result.series->size();
    std::erase_if(*result.series, [&](const Point& point) { return !whole(Days::string(point.t, zone)); });
    return result.series->size() == before ? Confined::nothing : Confined::current;
  }
  const DayWindow window = Days::windows(query.range, now, zone);
  if (!holdsAll(whole, window.start, window.days, zone)) {
    result.previous.reset();
    return Confined::current;
  }
  if (!result.previous || holdsAll(whole, window.prevStart, window.days, zone)) return Confined::nothing;
  result.previous.reset();
  return Confined::previous;
}

std::optional<std::string> confineToReach(QueryResult& result, const Query& query, const ListingReach& reach,
                                          double now, TimeZone zone) {
  if (!reach.cut()) return std::nullopt;
  switch (confineToDays(result, query, wholeDaysOf(reach, zone), now, zone)) {
    case Confined::nothing:
      return std::nullopt;
    case Confined::previous:
      return CutNote::noComparison(reach.stop, reach.service, reach.read, reach.items);
    case Confined::current:
      break;
  }
  const DayWindow window = Days::windows(query.range, now, zone);
  if (readNoneOf(reach, window.start, window.days, zone)) dropFigure(result);
  return query.kind == QueryKind::series
             ? CutNote::chart(reach.stop, reach.service, reach.read, reach.items, reach.figure)
             : CutNote::period(reach.stop, reach.service, reach.read, reach.items, reach.figure);
}

}  // namespace morvi
