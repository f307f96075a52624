#pragma once

// The check an answer worked out from a service's figures passes before it is shown: sums of huge
// figures overflow, and a service can send a negative count, more cached requests than requests,
// or a number no small business ever reaches. Such an answer must not reach the dashboard as if it
// were real.

#include <string_view>

#include "core/model/query_result.h"

namespace morvi {

// Whether every figure of the answer (value, previous, series points, rows) could be real: finite,
// never below 0, and in a percent answer never above 100.
bool hasPossibleFigures(const QueryResult& result);

// The same for an answer to `metric`, judged by what the metric measures: no figure beyond a
// trillion (a quintillion for sizes in bytes), and below 0 only where the metric nets one thing
// against another (net revenue, net new subscribers, units less returns, costs less credits,
// credits left...).
bool hasPossibleFigures(const QueryResult& result, std::string_view metric);

}  // namespace morvi
