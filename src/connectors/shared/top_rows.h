#pragma once

// A list answer's rows, ranked the same way by every connector so equal inputs give the same list.

#include <cstddef>
#include <vector>

#include "core/model/query_result.h"

namespace morvi {

// How rows of equal value are ordered: by label, or as the service listed them (its own order
// already means something, such as recency).
enum class RowTies { byLabel, asListed };

struct TopRowsRule {
  size_t cap = 0;  // the most rows kept
  RowTies ties = RowTies::byLabel;
  bool positiveOnly = false;  // leave out rows of zero or less (nothing happened there)
};

// The rows by value, largest first, at most `rule.cap` of them. A row whose value is not finite is
// left out before the cap, since a list answer could not carry it.
std::vector<Row> topRows(std::vector<Row> rows, const TopRowsRule& rule);

}  // namespace morvi
