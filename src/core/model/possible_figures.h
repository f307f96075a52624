#pragma once

// The check an answer worked out from a service's figures passes before it is shown: sums of huge
// figures overflow, and a service can send a negative count, more cached requests than requests,
// or a number no small business ever reaches. Such an answer must not reach the dashboard as if it
// were real.

#include "core/model/provider_info.h"
#include "core/model/query_result.h"

namespace morvi {

// The lowest and highest figure an answer may hold, both included.
struct FigureRange {
  double lowest = 0;
  double highest = 0;

  bool operator==(const FigureRange&) const = default;
};

// What an answer to the metric may hold, by what its catalogue says it measures. The highest
// figure lies past what a real account reaches, per unit: a trillion for counts, durations and
// ratios of two counts; a quadrillion for tokens and for money in any currency; a quintillion for
// sizes in bytes; 100 for a share. Below 0 only where the metric nets one thing against another
// (net revenue, units less refunds, costs less credits, credits left...), down to minus the highest.
FigureRange possibleRange(const MetricDef& metric);

// Whether every figure of the answer (value, previous, series points, rows) is finite and within
// the range.
bool hasPossibleFigures(const QueryResult& result, const FigureRange& range);

// Whether every figure of the answer could be real: finite, never below 0, and in a percent answer
// never above 100.
bool hasPossibleFigures(const QueryResult& result);

}  // namespace morvi
