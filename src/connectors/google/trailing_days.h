#pragma once

// The calendar of Google services whose figures trail the calendar by a few days (Search Console,
// YouTube): days are UTC days, and every window ends on the newest day that has data.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi::TrailingDays {

// The start of the UTC day holding `now`.
double today(double now);

// The longest range of a batch in days, whatever the queries' kinds; 7 for an empty batch.
int longestRange(const std::vector<Query>& queries);

// The queries the daily figures answer: the totals and series of a metric the catalogue has, in
// batch order.
std::vector<const Query*> dailyQueries(const std::vector<Query>& queries, const Connector& connector);

// The last day of every window: the newest day with data, or two days before today without one.
double anchor(const std::optional<std::string>& latestKey, double now);

// The UTC day keys of the n days that end `offset` days before the anchor, oldest first.
std::vector<std::string> window(double anchor, int n, int offset = 0);

// Where a series point of a UTC day key lies: local midnight of that calendar day, so the points
// line up with the computer's days.
double pointTime(const std::string& key);

// The answer to a "total" or "series" query from daily figures. `over` gives the metric over a set
// of day keys, none where it has no value (a series point then shows 0). Without a newest day the
// answer is "empty"; a series is "empty" when every point is 0.
using FiguresOver = std::function<std::optional<double>(const std::vector<std::string>& keys)>;
QueryResult answer(const Query& query, MetricUnit unit, const std::optional<std::string>& latestKey,
                   double anchor, double now, const FiguresOver& over);

}  // namespace morvi::TrailingDays
