#include "core/model/possible_figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace morvi {
namespace {

// No count, sum, duration or amount of money a small business reads reaches this far.
constexpr double kLargestFigure = 1e12;
// Disks and bandwidth are counted in bytes, where a trillion is a terabyte.
constexpr double kLargestSize = 1e18;
constexpr std::array<std::string_view, 2> kSizesInBytes{"bandwidth", "disk_used"};
// Figures that take refunds, returns, credits, unfollows, cancellations or usage off what came in.
constexpr std::array<std::string_view, 8> kNetFigures{"net_volume", "net_subscribers", "proceeds",       "units",
                                                      "revenue",    "balance",         "follower_gains", "cost"};

struct Range {
  double lowest = 0;
  double highest = std::numeric_limits<double>::infinity();
};

bool within(const QueryResult& result, const Range& range) {
  const double highest = result.unit == MetricUnit::percent ? std::min(range.highest, 100.0) : range.highest;
  const auto possible = [&](double figure) {
    return std::isfinite(figure) && figure >= range.lowest && figure <= highest;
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

bool listed(const auto& list, std::string_view metric) {
  return std::ranges::find(list, metric) != list.end();
}

}  // namespace

bool hasPossibleFigures(const QueryResult& result) {
  return within(result, Range{});
}

bool hasPossibleFigures(const QueryResult& result, std::string_view metric) {
  const double highest = listed(kSizesInBytes, metric) ? kLargestSize : kLargestFigure;
  const double lowest = listed(kNetFigures, metric) ? -highest : 0;
  return within(result, Range{.lowest = lowest, .highest = highest});
}

}  // namespace morvi
