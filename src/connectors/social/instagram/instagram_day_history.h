#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::instagram {

// Answers the daily series of insight metrics. Instagram gives totals over a window only, so each
// day is asked as a one-day window; settled days (two days old and more) are kept in the cache
// and never asked again. At most 30 day requests go out per fetch, newest day first; while older
// days are still loading, the series leave them out and say so.
void answerDailySeries(const std::vector<const Query*>& queries, const std::string& token,
                       const ProjectRecord& project, const FetchContext& ctx,
                       std::map<std::string, QueryResult>& results);

}  // namespace morvi::instagram
