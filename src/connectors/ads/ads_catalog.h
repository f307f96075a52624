#pragma once

#include <string>

#include "core/model/provider_info.h"

namespace morvi {

// A metric of an advertising catalogue: every one answers totals and daily series.
inline MetricDef adsMetric(std::string id, std::string name, MetricUnit unit, bool sensitive = false,
                           bool lowerIsBetter = false) {
  return {.id = std::move(id),
          .name = std::move(name),
          .unit = unit,
          .sensitive = sensitive,
          .kinds = {"total", "series"},
          .lowerIsBetter = lowerIsBetter};
}

}  // namespace morvi
