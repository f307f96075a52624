#pragma once

// Answers to total and series queries from a day book's daily totals. A day without a value counts
// as 0; missing history shows only as an absent previous value, except for a service that keeps
// only its latest days: then a day the book lacks is unknown, left out of points and sums, and the
// total says what it covers. Neither function fails.

#include <optional>
#include <string>

#include "connectors/shared/day_book.h"
#include "core/model/metric_unit.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// A service that reports only its latest `keeps` days, named for the notes.
struct KeptDays {
  std::string service;
  int keeps = 0;
};

// For services whose figures of today are already (partly) known: the window ends today, or
// yesterday for "yesterday". `metric` names the book's metric to sum (the query's when none). A
// total's previous value is left out unless the book holds the previous window's first day (every
// day of it, for a service that keeps only its latest days).
QueryResult flow(const Query& query, const DayBook& book, const std::optional<std::string>& metric,
                 MetricUnit unit, const std::optional<std::string>& currency, double now,
                 const std::optional<std::string>& note, const std::optional<KeptDays>& kept = std::nullopt);

// For services that report a day only once it is complete: the window ends with `last` (00:00 UTC
// of the last complete day) whatever the range, and the answer's data date is that day. Every kind
// but series carries the previous window's sum when the book holds its first day.
QueryResult lagged(const Query& query, const DayBook& book, double last, MetricUnit unit,
                   const std::optional<std::string>& currency, double now,
                   const std::optional<std::string>& note, const std::optional<KeptDays>& kept = std::nullopt);

}  // namespace morvi
