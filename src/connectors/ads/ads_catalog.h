#pragma once

#include <string>
#include <vector>

#include "connectors/shared/metric_def.h"
#include "core/model/provider_info.h"

namespace morvi {

// The figures of the ad networks that bill by click: spend, impressions, clicks, and the click rate
// and cost per click derived from them (clickRatios()).
inline std::vector<MetricDef> clickMetrics() {
  return {
      dailyMetric("spend", "Spend", MetricUnit::currency, {.sensitive = true}),
      dailyMetric("impressions", "Impressions"),
      dailyMetric("clicks", "Clicks"),
      dailyMetric("ctr", "Click rate", MetricUnit::percent),
      dailyMetric("cpc", "Cost per click", MetricUnit::currency, {.sensitive = true, .lowerIsBetter = true}),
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
