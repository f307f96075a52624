#pragma once

// What both store connectors make of their per-day figures: country names, the top countries of a
// window, and the one currency money is shown in.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/series_math.h"
#include "core/model/query_result.h"

namespace morvi {

// Day key → label key (a region code) → value.
using DayBreakdown = std::map<std::string, std::map<std::string, double>>;

// Adds the value unless the sum would leave a double's range, so a hostile report never puts a
// non-finite figure in a result or the cache.
void addWithinRange(double& total, double value);

// A region or currency code in upper case (ASCII letters only; codes are ASCII).
std::string upperCode(std::string_view code);

// The English (United States) name of a region code in any case ("de": "Germany"); the code
// upper-cased when the locale data has no name for it.
std::string countryName(std::string_view code);

// Each label's total over `days` local days from `start` (the machine's current zone), only the
// totals above 0, largest first, equal totals by label; at most 12 rows, without extra text.
std::vector<Row> topRows(const DayBreakdown& byDay, double start, int days,
                         const std::function<std::string(const std::string&)>& label);

struct MainCurrency {
  std::string currency;
  std::optional<std::string> note;  // names the currencies left out, when there are any
};

// The currency with the most days of non-zero amounts (ties: USD when tied, else the first code;
// none at all: USD), and a note naming every other currency that has any amount.
MainCurrency mainCurrency(const std::map<std::string, DayMap>& amounts);

}  // namespace morvi
