#include "core/model/metric_unit.h"

#include <array>
#include <cstddef>

namespace morvi {
namespace {

constexpr std::array<std::string_view, 6> kUnitNames{"count",    "currency", "percent",
                                                     "duration", "tokens",   "position"};

}  // namespace

std::string_view metricUnitName(MetricUnit unit) {
  return kUnitNames[static_cast<size_t>(unit)];
}

std::optional<MetricUnit> metricUnitFromName(std::string_view name) {
  for (size_t i = 0; i < kUnitNames.size(); ++i) {
    if (kUnitNames[i] == name) return static_cast<MetricUnit>(i);
  }
  return std::nullopt;
}

}  // namespace morvi
