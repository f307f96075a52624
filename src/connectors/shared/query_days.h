#pragma once

// The days a batch of queries reads: fetches ask a service once for the earliest day any query
// of the batch needs, then answer every query from that one reply.

#include <vector>

#include "core/model/query.h"
#include "core/support/days.h"

namespace morvi {

// Which queries also read the window just before their own (the previous value of a total, the
// trend of a series).
enum class PreviousWindow { always, forTotals, never };

// What a batch without queries reads from.
enum class EmptyBatch { startOfToday, now };

struct EarliestRule {
  PreviousWindow previous = PreviousWindow::always;
  EmptyBatch empty = EmptyBatch::startOfToday;
};

// The windows of the query's range at `now`, days counted in `zone`.
DayWindow queryWindows(const Query& query, double now, TimeZone zone);

// The earliest instant the batch needs: the smallest start of the windows `rule` says each query
// reads, days counted in `zone`.
double earliestStart(const std::vector<Query>& queries, double now, TimeZone zone, EarliestRule rule = {});
double earliestStart(const std::vector<const Query*>& queries, double now, TimeZone zone,
                     EarliestRule rule = {});

}  // namespace morvi
