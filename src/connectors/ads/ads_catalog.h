#pragma once

#include <string>
#include <utility>
#include <vector>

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

// The figures of the ad networks that bill by click: spend, impressions, clicks, and the click rate
// and cost per click derived from them (clickRatios()).
inline std::vector<MetricDef> clickMetrics() {
  return {
      adsMetric("spend", "Spend", MetricUnit::currency, true),
      adsMetric("impressions", "Impressions", MetricUnit::count),
      adsMetric("clicks", "Clicks", MetricUnit::count),
      adsMetric("ctr", "Click rate", MetricUnit::percent),
      adsMetric("cpc", "Cost per click", MetricUnit::currency, true, true),
  };
}

// The line under an account's name: the parts that are not empty, joined with " · ".
inline std::string accountDetail(const std::vector<std::string>& parts) {
  std::string detail;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!detail.empty()) detail += " \u00B7 ";
    detail += part;
  }
  return detail;
}

}  // namespace morvi
