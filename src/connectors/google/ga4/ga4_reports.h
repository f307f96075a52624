#pragma once

// The reports of one Google Analytics fetch: each plan carries one Data API report request and the
// step that turns its report into the answers of the queries it serves.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/json_codec.h"

namespace morvi::ga4 {

using Results = std::map<std::string, QueryResult>;

struct Plan {
  Json body;
  std::function<void(const Json& report)> apply;
  std::vector<Query> queries;  // the queries `apply` answers
};

// What every plan of one fetch shares.
struct Frame {
  const Connector& connector;  // for the units of the catalogue
  double now;                  // every answer's asOf
  Results& results;
};

// The range asked for and the equally long range before it, in the service's relative dates.
std::pair<Json, Json> dateRanges(const std::string& range);

// One plan for the totals of one range (their current and previous figures).
Plan totals(const Frame& frame, std::vector<Query> group);
// One plan for the daily series of one range; days are the property's (its reporting zone, which
// the report names), each point at the computer's midnight of that date.
Plan series(const Frame& frame, std::vector<Query> group);
// One plan for a top list by the Data API dimension `dimension`.
Plan list(const Frame& frame, Query query, const std::string& dimension);

// The active users of the last 30 minutes in a realtime report: the first row's first value, or 0.
double realtimeFigure(const Json& report);

}  // namespace morvi::ga4
