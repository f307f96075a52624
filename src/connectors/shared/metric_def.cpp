#include "connectors/shared/metric_def.h"

#include <utility>

namespace morvi {

MetricDef metric(std::string id, std::string name, MetricUnit unit, std::vector<std::string> kinds,
                 MetricTraits traits) {
  return {.id = std::move(id),
          .name = std::move(name),
          .unit = unit,
          .sensitive = traits.sensitive,
          .kinds = std::move(kinds),
          .lowerIsBetter = traits.lowerIsBetter};
}

MetricDef dailyMetric(std::string id, std::string name, MetricUnit unit, MetricTraits traits) {
  return metric(std::move(id), std::move(name), unit, {"total", "series"}, traits);
}

MetricDef stateMetric(std::string id, std::string name, MetricUnit unit, MetricTraits traits) {
  return metric(std::move(id), std::move(name), unit, {"total"}, traits);
}

}  // namespace morvi
