#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/metric_unit.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/days.h"

namespace morvi {

// A provider's figures per calendar day: day key ("yyyy-MM-dd" in the caller's zone) to value.
using DayMap = std::map<std::string, double>;

// The one definition of "the figure of a range" for every connector that collects daily figures.
// A day the map lacks counts as 0, and so does a day whose value is not finite; keys outside the
// asked window are ignored. Pure functions, callable from any thread.
namespace SeriesMath {

// One point per day, oldest first: t is the day's start (start plus d calendar days in tz), v its
// value. A day count of 0 or less gives no points.
std::vector<Point> points(const DayMap& byDay, double start, int days, TimeZone tz);
// The sum of exactly the values points() gives for the same arguments.
double sum(const DayMap& byDay, double start, int days, TimeZone tz);
// The answer to a query from a day map: the total of the query's current window (the days ending
// today, or yesterday for "yesterday"); for a series the window's points and "empty" when they are
// all 0, for every other kind "ok" with the total of the window just before as `previous`.
QueryResult answer(const Query& query, const DayMap& byDay, MetricUnit unit, double now, TimeZone tz,
                   std::optional<std::string> currency, std::optional<std::string> dataDate);

}  // namespace SeriesMath
}  // namespace morvi
