#include "core/model/possible_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvi {
namespace {

// No count, duration or ratio a small business reads reaches this far.
constexpr double kLargestCount = 1e12;
// Tokens pass a trillion in 90 days at 12 billion a day, and so does money in a currency of which
// a dollar buys tens of thousands (LBP, VND, IDR, IRR). One limit holds for every currency: a table
// by value would go stale as currencies lose it. Below 2^53, so such sums still count whole units.
constexpr double kLargestAmount = 1e15;
// Disks and bandwidth are counted in bytes, where a trillion is a terabyte.
constexpr double kLargestSize = 1e18;
constexpr double kLargestShare = 100;

double highestOf(const MetricDef& metric) {
  switch (metric.unit) {
    case MetricUnit::percent:
      return metric.percent == PercentKind::ratio ? kLargestCount : kLargestShare;
    case MetricUnit::currency:
    case MetricUnit::tokens:
      return kLargestAmount;
    case MetricUnit::count:
      return metric.bytes ? kLargestSize : kLargestCount;
    case MetricUnit::duration:
    case MetricUnit::position:
      break;
  }
  return kLargestCount;
}

}  // namespace

FigureRange possibleRange(const MetricDef& metric) {
  const double highest = highestOf(metric);
  return {.lowest = metric.net ? -highest : 0, .highest = highest};
}

bool hasPossibleFigures(const QueryResult& result, const FigureRange& range) {
  const auto possible = [&](double figure) {
    return std::isfinite(figure) && figure >= range.lowest && figure <= range.highest;
  };
  if (result.value && !possible(*result.value)) return false;
  if (result.previous && !possible(*result.previous)) return false;
  if (result.series &&
      !std::ranges::all_of(*result.series, [&](const Point& point) { return possible(point.v); })) {
    return false;
  }
  return !result.rows ||
         std::ranges::all_of(*result.rows, [&](const Row& row) { return possible(row.value); });
}

bool hasPossibleFigures(const QueryResult& result) {
  const double highest =
      result.unit == MetricUnit::percent ? kLargestShare : std::numeric_limits<double>::infinity();
  return hasPossibleFigures(result, {.lowest = 0, .highest = highest});
}

}  // namespace morvi
