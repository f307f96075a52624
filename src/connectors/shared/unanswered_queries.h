#pragma once

// The failed answer every connector gives a query it cannot serve.

#include <map>
#include <string>
#include <vector>

#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// The answer to a query this source cannot serve.
inline constexpr const char* kUnofferedShape = "This source does not offer that metric in this shape.";

// Gives every query still without a result in `into` the failed result kUnofferedShape (unit
// count), made now, or at `asOf` (a fetch context's now) so a fetch's answers share one time.
void failUnanswered(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into);
void failUnanswered(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into, double asOf);

}  // namespace morvi
