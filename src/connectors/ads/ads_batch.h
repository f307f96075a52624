#pragma once

// How every advertising fetch splits and answers its batch: the daily queries served by one daily
// report, the span that report covers, and the answers of top lists.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connectors/ads/ads_daily.h"
#include "core/engine/connector.h"

namespace morvi::AdsBatch {

// Top lists hold at most this many rows.
inline constexpr size_t kMaxRows = 12;

// The totals and series of catalogue metrics, in batch order; the dimension is not looked at.
std::vector<Query> dailyQueries(const ProviderInfo& catalogue, const std::vector<Query>& queries);

// The days one daily report reads for the queries: from the day 2 × D days before today through
// today (each its first instant in tz), D being the longest range of the queries, so the current
// and the previous window of each fit.
std::pair<double, double> reportSpan(const std::vector<Query>& daily, double now, TimeZone tz);

// Answers each daily query from the day model with its catalogue unit (count when missing) and the
// ratio the table holds for its metric.
void answerDaily(const ProviderInfo& catalogue, const AdsDaily& days, const std::vector<Query>& daily,
                 const std::map<std::string, AdsDaily::Ratio>& ratios, double now, TimeZone tz,
                 const std::optional<std::string>& currency, const std::optional<std::string>& note,
                 std::map<std::string, QueryResult>& results);

// A top list's answer: the first 12 rows as given, "empty" when there are none; the currency only
// for a currency unit.
QueryResult topList(std::vector<Row> rows, MetricUnit unit, const std::optional<std::string>& currency,
                    double now);

// The list's answer from `read`; a provider failure of the read fails this list alone (unit count,
// made at `now`), any other error is thrown.
QueryResult listOrFailure(const std::function<QueryResult()>& read, double now);

}  // namespace morvi::AdsBatch
