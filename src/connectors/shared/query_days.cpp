#include "connectors/shared/query_days.h"

#include <algorithm>
#include <optional>

namespace morvi {

namespace QueryDays {

double neededStart(const Query& query, double now, TimeZone zone, PreviousWindow previous) {
  const DayWindow window = queryWindows(query, now, zone);
  const bool readsPrevious = previous == PreviousWindow::always ||
                             (previous == PreviousWindow::forTotals && query.kind == QueryKind::total);
  return readsPrevious ? window.prevStart : window.start;
}

double emptyStart(double now, TimeZone zone, EmptyBatch empty) {
  return empty == EmptyBatch::now ? now : Days::startOfDay(now, zone);
}

}  // namespace QueryDays

DayWindow queryWindows(const Query& query, double now, TimeZone zone) {
  return Days::windows(query.range, now, zone);
}

double earliestStart(const std::vector<Query>& queries, double now, TimeZone zone, EarliestRule rule) {
  std::vector<const Query*> pointers;
  pointers.reserve(queries.size());
  for (const Query& query : queries) pointers.push_back(&query);
  return earliestStart(pointers, now, zone, rule);
}

double earliestStart(const std::vector<const Query*>& queries, double now, TimeZone zone, EarliestRule rule) {
  if (queries.empty()) return QueryDays::emptyStart(now, zone, rule.empty);
  std::optional<double> earliest;
  for (const Query* query : queries) {
    const double start = QueryDays::neededStart(*query, now, zone, rule.previous);
    if (!earliest || start < *earliest) earliest = start;
  }
  return *earliest;
}

}  // namespace morvi
