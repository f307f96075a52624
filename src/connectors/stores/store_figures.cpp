#include "connectors/stores/store_figures.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>

#include "core/support/days.h"

namespace morvi {
namespace {

constexpr size_t kMaxRows = 12;

bool isRegionCode(std::string_view code) {
  const bool letters =
      code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const bool digits =
      code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  return letters || digits;
}

}  // namespace

void addWithinRange(double& total, double value) {
  if (std::isfinite(total + value)) total += value;
}

std::string countryName(std::string_view code) {
  const std::string upper = upperCode(code);
  if (!isRegionCode(upper)) return upper;
  const std::string localeId = "und_" + upper;
  UChar name[128];
  UErrorCode status = U_ZERO_ERROR;
  // Where ICU knows no name it answers with the code itself.
  const int32_t length = uloc_getDisplayCountry(localeId.c_str(), "en_US", name, 128, &status);
  if (U_FAILURE(status) || length <= 0 || length >= 128) return upper;
  std::string utf8(static_cast<size_t>(length) * 3, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &written, name, length, &status);
  if (U_FAILURE(status) || written == 0) return upper;
  utf8.resize(static_cast<size_t>(written));
  return utf8;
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
    if (std::isfinite(total) && total > 0) rows.push_back({.label = label(key), .value = total});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.value != b.value) return a.value > b.value;
    return a.label < b.label;
  });
  if (rows.size() > kMaxRows) rows.resize(kMaxRows);
  return rows;
}

}  // namespace morvi
