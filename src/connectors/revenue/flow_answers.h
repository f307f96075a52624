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
#include "connectors/shared/listing_reach.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// The answer to one query from the day map of one listing, confined to the days `reach` says the
// listing read whole. The listing's note and the metric's entry of `notes` lead the note of totals
// and series; top-product lists take the listing's note and, for money, the currency note after it. Kinds and
// lists these answers do not serve get the failed "This source does not offer that metric in this shape.".
QueryResult flowAnswer(const Query& query, const DayFlows& days, double now, const ListingReach& reach,
                       const std::map<std::string, std::string>& notes);

}  // namespace morvi
