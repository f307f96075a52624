#pragma once

#include "connectors/ai/local/usage_scanner.h"
#include "connectors/ai/local/usage_tool.h"
#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/storage/cache.h"
#include "core/support/days.h"

namespace morvi::LocalUsageAnswers {

// The note of answers while older logs are still unread.
inline constexpr const char* stillReading = "Still reading older sessions; totals will grow.";
inline constexpr const char* notOffered = "This source does not offer that metric in this shape.";

// The answer to one query of a local usage source from the cache's usage table, after a scan with
// the given outcome. Days are calendar days of tz, as the scan filed the events. Totals and
// series sum the metric per day; lists rank models, or projects for the dimension "projects";
// limits are the tool's limit windows. Never throws: a metric the catalogue lacks, or the kind
// "realtime", gets a failed answer, and a database error reads as no data.
QueryResult answer(const ProviderInfo& info, UsageTool tool, const Query& query, const Cache& cache,
                   double now, TimeZone tz, const UsageScanner::Outcome& scan);

}  // namespace morvi::LocalUsageAnswers
