#pragma once

// Answers to a batch's queries from day flows: totals with the previous period, daily series and
// top-product lists, all in one main currency chosen from the days' own gross sales (mainCurrency
// of the days' "gross_volume", else of the asked metric's own money). Windows and day
// keys are those of the computer's current zone. Nothing here fails or keeps state.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connectors/revenue/day_flow.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// The answer to one query from the day map. `partial` (a listing cut off at its cap) and the
// metric's entry of `notes` lead the note of totals and series; top-product lists take `partial`
// and, for money, the currency note after it. Kinds and lists these answers do not serve get the
// failed "This source does not offer that metric in this shape.".
QueryResult flowAnswer(const Query& query, const DayFlows& days, double now,
                       const std::optional<std::string>& partial,
                       const std::map<std::string, std::string>& notes);

}  // namespace morvi
