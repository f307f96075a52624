#include "connectors/shared/listing_reach.h"

#include <algorithm>
#include <utility>

#include "connectors/shared/cut_note.h"

namespace morvi {

void ListingReach::reached(double instant) {
  if (!oldest || instant < *oldest) oldest = instant;
}

namespace {

// The days of a cut listing read whole: every day after its oldest item's, and those an earlier
// reading knows. A cut listing that read nothing holds no day of its own.
class WholeDays {
 public:
  WholeDays(const ListingReach& reach, TimeZone zone)
      : zone_(zone),
        oldestDay_(reach.oldest ? Days::string(*reach.oldest, zone) : ""),
        knownThrough_(reach.knownThrough) {}

  bool holds(const std::string& day) const {
    return (!oldestDay_.empty() && day > oldestDay_) || (!knownThrough_.empty() && day <= knownThrough_);
  }

  bool holdsAll(double start, int days) const {
    for (int d = 0; d < days; ++d) {
      if (!holds(Days::string(Days::add(d, start, zone_), zone_))) return false;
    }
    return true;
  }

 private:
  TimeZone zone_;
  std::string oldestDay_;
  std::string knownThrough_;
};

}  // namespace

std::optional<std::string> confineToReach(QueryResult& result, const Query& query, const ListingReach& reach,
                                          double now, TimeZone zone) {
  if (!reach.cut()) return std::nullopt;
  const WholeDays whole(reach, zone);
  const DayWindow window = Days::windows(query.range, now, zone);
  if (query.kind == QueryKind::series) {
    if (!result.series) return std::nullopt;
    const size_t before = result.series->size();
    std::erase_if(*result.series,
                  [&](const Point& point) { return !whole.holds(Days::string(point.t, zone)); });
    if (result.series->size() == before) return std::nullopt;
    return CutNote::chart(reach.stop, reach.service, reach.read, reach.items);
  }
  if (!whole.holdsAll(window.start, window.days)) {
    result.previous.reset();
    return CutNote::period(reach.stop, reach.service, reach.read, reach.items, reach.figure);
  }
  if (!result.previous || whole.holdsAll(window.prevStart, window.days)) return std::nullopt;
  result.previous.reset();
  return CutNote::noComparison(reach.stop, reach.service, reach.read, reach.items);
}

}  // namespace morvi
