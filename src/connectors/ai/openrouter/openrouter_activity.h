#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "connectors/shared/day_book.h"
#include "core/engine/connector.h"
#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/json_codec.h"

namespace morvi::openrouter {

// The activity report covers this many completed UTC days.
inline constexpr int kReportedDays = 30;

// The cache key of a source's activity book.
std::string bookKey(const std::string& sourceId);

// Rewrites the `kReportedDays` complete days before today's (00:00 UTC) from the report's rows:
// each of those days is emptied, then the rows of those days are added by model. Rows of today, of
// older days and without a date are left out, so a day that has dropped out of the report keeps
// what was recorded while it was still reported.
void record(DayBook& book, const std::vector<std::reference_wrapper<const Json>>& rows, double today);

// Answers the activity queries (totals, series and lists by model of the report's metrics). A
// normal key, or a management key the report refuses with 403, answers each with the
// management-key message. Any other status but 200 throws by status alone; a 200 reply rewrites the
// book and answers from it, each window ending with yesterday.
void answerActivity(const ProviderInfo& info, const std::vector<Query>& queries, const std::string& key,
                    bool management, const FetchContext& ctx, std::map<std::string, QueryResult>& into);

}  // namespace morvi::openrouter
