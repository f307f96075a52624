#pragma once

#include <string>
#include <utility>

#include "core/model/provider_info.h"

namespace morvi {

// A metric counted per day (AI usage, store sales, payments): it answers totals and series, and
// more is not better or worse.
inline MetricDef dailyMetric(std::string id, std::string name, MetricUnit unit = MetricUnit::count,
                             bool sensitive = false) {
  return {.id = std::move(id),
          .name = std::move(name),
          .unit = unit,
          .sensitive = sensitive,
          .kinds = {"total", "series"},
          .lowerIsBetter = false};
}

}  // namespace morvi
