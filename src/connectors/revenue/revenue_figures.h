#pragma once

// What the revenue connectors share beyond the day flows: reading flags and currency
// codes as the platforms send them, and the answers of figures known only as a current value.

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/connector.h"

namespace morvi {

// True only when the member is the JSON value true (not the text "true").
bool isTrue(const Json& object, const char* key);

// The code upper-cased; "USD" for a record that names no currency.
std::string upperCurrency(const std::optional<std::string>& code);

// stateAnswer for a total or a series of a current-value figure (which keeps today's point); any
// other kind gets the failed "This source does not offer that metric in this shape." and keeps
// nothing.
QueryResult currentFigure(const Query& query, double value, const ProjectRecord& project,
                          const FetchContext& ctx, MetricUnit unit,
                          const std::optional<std::string>& currency, const std::optional<std::string>& note,
                          const std::optional<std::string>& cut);

}  // namespace morvi
