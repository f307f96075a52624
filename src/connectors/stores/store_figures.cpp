#include "connectors/stores/store_figures.h"

#include <algorithm>
#include <cmath>

#include "connectors/shared/country_names.h"
#include "connectors/shared/top_rows.h"
#include "core/support/days.h"

namespace morvi {

void addWithinRange(double& total, double value) {
  if (std::isfinite(total + value)) total += value;
}

std::string countryName(std::string_view code) {
  const std::string upper = upperCode(code);
  return CountryNames::english(upper).value_or(upper);
}

std::vector<Row> topRows(const DayBreakdown& byDay, double start, int days,
                         const std::function<std::string(const std::string&)>& label) {
  const TimeZone zone = Days::currentZone();
  std::map<std::string, double> totals;
  for (int i = 0; i < days; ++i) {
    const auto day = byDay.find(Days::string(Days::add(i, start, zone), zone));
    if (day == byDay.end()) continue;
    for (const auto& [key, value] : day->second) totals[key] += value;
  }
  std::vector<Row> rows;
  for (const auto& [key, total] : totals) {
    rows.push_back({.label = label(key), .value = total});
  }
  return topRows(std::move(rows), kStoreTopRows);
}

}  // namespace morvi
