#include "connectors/shared/day_book_refill.h"

#include "core/support/days.h"

namespace morvi {

double today(double date) {
  return Days::startOfDay(date, Days::utc());
}

double earliestDay(const std::vector<Query>& queries, double now, int extra) {
  if (queries.empty()) return today(now);
  double earliest = 0;
  bool first = true;
  for (const auto& query : queries) {
    const DayWindow window = Days::windows(query.range, now, Days::utc());
    const double needed = query.kind == QueryKind::total ? window.prevStart : window.start;
    if (first || needed < earliest) earliest = needed;
    first = false;
  }
  return utcDayAfter(earliest, -extra);
}

DayBook refreshed(Cache& cache, const std::string& key, double from, double now, const DayLoader& load) {
  DayBook book = DayBook::load(cache, key);
  const double day = today(now);
  const double tomorrow = utcDayAfter(day, 1);
  const double settled = utcDayAfter(day, -2);
  const double gap = book.firstGap(from, day, settled);
  for (auto& [dayKey, entry] : load(gap, tomorrow)) book.days.insert_or_assign(dayKey, std::move(entry));
  book.save(cache, key);
  return book;
}

}  // namespace morvi
