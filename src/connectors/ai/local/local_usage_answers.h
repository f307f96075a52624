#pragma once

#include "connectors/ai/local/usage_scanner.h"
#include "connectors/ai/local/usage_tool.h"
#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/storage/cache.h"
#include "core/support/days.h"

namespace morvi::LocalUsageAnswers {

// The notes of answers while older logs are still unread: of a figure whose own days are not all
// read yet, of a chart that leaves those days out, and of a figure read whole whose days before are
// not.
inline constexpr const char* stillReading = "Still reading older sessions; totals will grow.";
inline constexpr const char* chartStillReading =
    "Still reading older sessions; totals will grow and the chart starts at the first day read whole.";
inline constexpr const char* noComparisonYet = "Still reading older sessions, so there is no comparison yet.";
// The notes of answers over days the logs passed over for their age may hold, in the same order.
inline constexpr const char* agedOut = "Sessions older than 100 days were not read, so totals leave them out.";
inline constexpr const char* chartAgedOut =
    "Sessions older than 100 days were not read, so the chart starts at the first day read whole.";
inline constexpr const char* agedOutNoComparison =
    "Sessions older than 100 days were not read, so there is no comparison.";
inline constexpr const char* notOffered = "This source does not offer that metric in this shape.";

// The answer to one query of a local usage source from the cache's usage table, after a scan with
// the given outcome. Days are calendar days of tz, as the scan filed the events. Totals and
// series sum the metric per day; lists rank models, or projects for the dimension "projects";
// limits are the tool's limit windows. After a scan that stopped short, only the days after the
// day it stopped in are read whole, and after files passed over for their age, only the days after
// the newest one's day: a total compares with the period before only when that period was read
// whole, and a series leaves out the other days. Never throws: a metric the catalogue lacks, or the
// kind "realtime", gets a failed answer, and a database error reads as no data.
QueryResult answer(const ProviderInfo& info, UsageTool tool, const Query& query, const Cache& cache,
                   double now, TimeZone tz, const UsageScanner::Outcome& scan);

}  // namespace morvi::LocalUsageAnswers
