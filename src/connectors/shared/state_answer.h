#pragma once

// Figures a service only reports for the present moment (active subscriptions, MRR): each answer
// keeps today's value as one point a day in the cache's daily table, and the trend and the
// previous value come from those points.

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/connector.h"

namespace morvi {

// The note of a trend drawn from fewer than three kept points.
inline constexpr const char* kTrendBuildsUp = "The trend builds up on this computer, one point a day.";

// Stores `value` as today's point of the query's metric (the last answer of a day wins), then
// answers with that value whatever the range. A series has one point per day of the window, a day
// without a point repeating the nearest earlier one of the window (0 before the first). Any other
// kind carries as previous value the point of the day before the window, else the newest earlier
// point no older than the previous window's start. Days are local to the computer's zone. The answer
// notes `cut` (what a cap cut from the value), then `note`; while fewer than 3 points lie between the
// previous window's start and today, a series notes `cut`, then the build-up note in place of `note`.
QueryResult stateAnswer(const Query& query, double value, const ProjectRecord& project,
                        const FetchContext& ctx, MetricUnit unit, const std::optional<std::string>& currency,
                        const std::optional<std::string>& note, const std::optional<std::string>& cut);

// A count the service gives as it is now with its change over a period (subscribers and their net
// gain): the count before the period is now minus the change. A change larger than the count
// (subscribers imported and then cleaned away, which the service does not count as losses; a count
// it rounds down) would start the period below zero, which no count can: then there is none.
std::optional<double> countBefore(double now, double change);

// The note of a figure whose earlier count countBefore left out.
std::string countBeforeLeftOut(std::string_view service);

// Gives the answer, whose value is the count now, the count before the period as its previous
// value; where countBefore has none, the answer has no previous value and its note says why, after
// any note it has.
void setPreviousCount(QueryResult& answer, double change, std::string_view service);

}  // namespace morvi
