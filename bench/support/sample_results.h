#pragma once

#include <string>

#include "core/model/query_result.h"

namespace morvi::bench {

// The benchmarks' clock: every figure and snapshot is taken at this instant.
inline constexpr double kNow = 1'700'000'000;

// One of a large set of results: a third totals, a third 30-day series, a third 10-row lists.
inline QueryResult sampleResult(int i, double asOf = kNow) {
  QueryResult result;
  result.status = "ok";
  result.asOf = asOf;
  result.value = i * 1.5;
  result.previous = i * 1.25;
  if (i % 3 == 1) {
    result.series.emplace();
    for (int d = 0; d < 30; ++d) result.series->push_back({kNow - 86400.0 * (30 - d), d * 10.0 + i});
  } else if (i % 3 == 2) {
    result.rows.emplace();
    for (int r = 0; r < 10; ++r)
      result.rows->push_back({"https://example.com/page/" + std::to_string(r), r * 3.0, {}});
  }
  return result;
}

}  // namespace morvi::bench
