#pragma once

// What both store connectors make of their per-day figures: country names, the top countries of a
// window, and the one currency money is shown in.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/currency_choice.h"
#include "connectors/shared/top_rows.h"
#include "core/engine/series_math.h"
#include "core/model/query_result.h"

namespace morvi {

// Day key → label key (a region code) → value.
using DayBreakdown = std::map<std::string, std::map<std::string, double>>;

// The store connectors' top lists: at most 12 rows, only the values above 0, equal values by label.
inline constexpr TopRowsRule kStoreTopRows{.cap = 12, .positiveOnly = true};

// Adds the value unless the sum would leave a double's range, so a hostile report never puts a
// non-finite figure in a result or the cache.
void addWithinRange(double& total, double value);

// The English (United States) name of a region code in any case ("de": "Germany"); the code
// upper-cased when the locale data has no name for it.
std::string countryName(std::string_view code);

// Each label's total over `days` local days from `start` (the machine's current zone), only the
// totals ranked by kStoreTopRows.
std::vector<Row> topRows(const DayBreakdown& byDay, double start, int days,
                         const std::function<std::string(const std::string&)>& label);

}  // namespace morvi
