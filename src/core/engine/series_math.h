#pragma once

#include <functional>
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
// asked window are ignored. A service that keeps only its latest days says which days it holds:
// a day it does not hold is unknown, not 0, and is left out of points and sums. Pure functions,
// callable from any thread.
namespace SeriesMath {

// Whether the service holds a day, by its key. An empty function holds every day.
using Holds = std::function<bool(const std::string& dayKey)>;

// What a service keeps of its days, for the answers of windows that reach further.
struct Reach {
  // The service's name as the note gives it ("GitHub").
  std::string service;
  // How many of its latest days the service itself reports.
  int keeps = 0;
  Holds holds;
};

// One point per held day, oldest first: t is the day's start (start plus d calendar days in tz),
// v its value. A day count of 0 or less gives no points.
std::vector<Point> points(const DayMap& byDay, double start, int days, TimeZone tz, const Holds& holds = {});
// The sum of exactly the values points() gives for the same arguments.
double sum(const DayMap& byDay, double start, int days, TimeZone tz, const Holds& holds = {});
// Whether every one of the days from start is held.
bool holdsAll(double start, int days, TimeZone tz, const Holds& holds);
// What a total over `held` days of a longer window covers: "Last 14 days, the most GitHub keeps."
std::string reachNote(const Reach& reach, int held);
// The answer to a query from a day map: the total of the query's current window (the days ending
// today, or yesterday for "yesterday"); for a series the window's points and "empty" when they are
// all 0, for every other kind "ok" with the total of the window just before as `previous`. With a
// reach, only held days count: a window not wholly held carries the reach's note, one holding no
// day is "empty", and `previous` is given only for a previous window held whole.
QueryResult answer(const Query& query, const DayMap& byDay, MetricUnit unit, double now, TimeZone tz,
                   std::optional<std::string> currency, std::optional<std::string> dataDate,
                   const std::optional<Reach>& reach = std::nullopt);

}  // namespace SeriesMath
}  // namespace morvi
