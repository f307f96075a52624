#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/shared/day_book.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi::cursor {

// Answers the day-book queries from the team's daily book, windows counted in UTC: totals and
// series of every daily metric, "active_users" as the number of members active in the window, and
// "messages" listed by member. Kinds and breakdowns the book cannot serve get no answer here.
void answerDaily(const std::vector<Query>& queries, const DayBook& book, double now,
                 std::map<std::string, QueryResult>& into);

}  // namespace morvi::cursor
