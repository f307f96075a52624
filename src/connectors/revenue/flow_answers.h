#pragma once

// Answers to a batch's queries from day flows: totals with the previous period, daily series and
// top-product lists, all in one main currency chosen from the days' own sales. Windows and day
// keys are those of the computer's current zone. Nothing here fails or keeps state.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connectors/revenue/day_flow.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// Currency code → day key → amount.
using CurrencyDays = std::map<std::string, std::map<std::string, double>>;

// The main currency of a breakdown (most days with a non-zero amount; on a tie "USD" when tied,
// else the first code in text order; "USD" when there is none) and, when other currencies hold
// any amount, the note "Shown in <main> only. Not included: <codes>.".
std::pair<std::string, std::optional<std::string>> mainCurrency(const CurrencyDays& breakdown);

// The answer to one query from the day map. `partial` (a listing cut off at its cap) and the
// metric's entry of `notes` lead the note of totals and series; top-product lists take `partial`
// alone, else the currency note. Kinds and lists these answers do not serve get the failed
// "This source does not offer that metric in this shape.".
QueryResult flowAnswer(const Query& query, const DayFlows& days, double now,
                       const std::optional<std::string>& partial,
                       const std::map<std::string, std::string>& notes);

// The first instant the batch needs: the start of the earliest previous window of its ranges;
// 00:00 today for an empty batch.
double earliestStart(const std::vector<Query>& queries, double now);

}  // namespace morvi
