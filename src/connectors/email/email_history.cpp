#include "connectors/email/email_history.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "connectors/shared/internet_time.h"
#include "core/model/morvi_error.h"

namespace morvi::EmailKit {

bool allFinite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_object() || value.is_array()) {
    return std::all_of(value.begin(), value.end(), [](const Json& item) { return allFinite(item); });
  }
  return true;
}

std::optional<double> emailTime(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string trimmed(*text);
  const size_t dot = trimmed.find('.');
  if (dot != std::string::npos) {
    const size_t designator = trimmed.find_first_of("Z+-", dot + 1);
    if (designator != std::string::npos && designator - dot - 1 > 3) {
      trimmed.erase(dot + 4, designator - dot - 4);
    }
  }
  return internetTime(trimmed);
}

std::optional<Json> loadJSON(Cache& cache, const std::string& key) {
  const auto stored = cache.kv(key);
  if (!stored) return std::nullopt;
  return JsonCodec::parse(*stored);
}

void saveJSON(Cache& cache, const std::string& key, const Json& value) {
  if (!allFinite(value)) return;
  cache.setKV(key, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

double storable(double value) {
  return std::isfinite(value) ? value : 0;
}

bool accepts(const ProviderInfo& info, const Query& query) {
  if (query.kind == QueryKind::list) {
    if (!query.dimension) return false;
    return std::any_of(info.dimensions.begin(), info.dimensions.end(), [&](const DimensionDef& dimension) {
      return dimension.id == *query.dimension && std::find(dimension.metrics.begin(), dimension.metrics.end(),
                                                           query.metric) != dimension.metrics.end();
    });
  }
  const MetricDef* metric = info.metric(query.metric);
  if (metric == nullptr) return false;
  const std::string kind(queryKindName(query.kind));
  return std::find(metric->kinds.begin(), metric->kinds.end(), kind) != metric->kinds.end();
}

std::vector<Query> accepted(const ProviderInfo& info, const std::vector<Query>& queries) {
  std::vector<Query> kept;
  for (const Query& query : queries) {
    if (accepts(info, query)) kept.push_back(query);
  }
  return kept;
}

DayMap column(const DayTable& table, std::string_view metric) {
  DayMap values;
  for (const auto& [day, metrics] : table) {
    const auto found = metrics.find(std::string(metric));
    if (found != metrics.end()) values.emplace(day, found->second);
  }
  return values;
}

std::string dayKey(double instant) {
  return Days::string(instant, Days::currentZone());
}

double addDays(int n, double instant) {
  return Days::add(n, instant, Days::currentZone());
}

}  // namespace morvi::EmailKit
