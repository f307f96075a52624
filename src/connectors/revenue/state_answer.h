#pragma once

// Figures a platform gives only as a value for "now" (active subscriptions, MRR): the connector
// keeps their history itself, one point a day in the cache's daily table, and answers from it.
// Also the reader of the platforms' time stamps.

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/connector.h"
#include "core/model/metric_unit.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// Stores the value as today's point of the project's metric and answers the query from the kept
// points: a total carries the last point before its window as the previous value; a series repeats
// each kept value until the next and notes that the trend is still building while fewer than three
// points are kept. Kinds other than total and series get the failed answer and store nothing.
QueryResult stateAnswer(const Query& query, double value, const ProjectRecord& project,
                        const FetchContext& ctx, MetricUnit unit, const std::optional<std::string>& currency,
                        const std::optional<std::string>& note);

// Seconds since 1970 of a platform's ISO-8601 time stamp, with or without fractions of a second
// (kept to milliseconds) and with "Z" or a numeric offset; none for anything else.
std::optional<double> isoTime(const std::optional<std::string>& text);
// An instant as an ISO-8601 UTC time stamp in whole seconds ("2024-05-01T00:00:00Z"); fractions
// are dropped.
std::string isoText(double instant);

}  // namespace morvi
