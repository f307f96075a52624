#pragma once

#include <optional>
#include <string_view>

namespace morvi {

// What a result's figures measure; travels in JSON as the case name.
enum class MetricUnit { count, currency, percent, duration, tokens, position };

std::string_view metricUnitName(MetricUnit unit);
// Exact case name ("count"); any other text gives none.
std::optional<MetricUnit> metricUnitFromName(std::string_view name);

}  // namespace morvi
