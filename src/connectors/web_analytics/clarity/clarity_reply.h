#pragma once

// Reading Clarity's live-insights reply: a list of blocks, each an object naming its figure in
// "metricName" with its entries in "information".

#include <map>
#include <string>
#include <vector>

#include "core/model/query_result.h"
#include "core/support/json_codec.h"

namespace morvi::clarity {

struct Figures {
  std::map<std::string, double> values;           // metric id → the day's figure, as Clarity gives it
  std::map<std::string, std::vector<Row>> lists;  // "pages", "countries", "sources": at most 12 rows each
};

// Never fails: a missing or malformed block leaves its figures out (a list empty). Only the first
// block of a name counts.
Figures parse(const std::vector<Json>& blocks);

}  // namespace morvi::clarity
