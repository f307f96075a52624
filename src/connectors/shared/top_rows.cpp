#include "connectors/shared/top_rows.h"

#include <algorithm>
#include <cmath>

namespace morvi {

std::vector<Row> topRows(std::vector<Row> rows, const TopRowsRule& rule) {
  std::erase_if(rows, [&](const Row& row) {
    return !std::isfinite(row.value) || (rule.positiveOnly && !(row.value > 0));
  });
  std::ranges::stable_sort(rows, [&](const Row& a, const Row& b) {
    if (a.value != b.value) return a.value > b.value;
    return rule.ties == RowTies::byLabel && a.label < b.label;
  });
  if (rows.size() > rule.cap) rows.resize(rule.cap);
  return rows;
}

}  // namespace morvi
