#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi::openrouter {

// "balance", "credits_used" and "credits_total": read fresh at every fetch that asks for them.
bool isCreditMetric(std::string_view metric);

// Answers the credit totals: a management key reads the account's credits, a normal key its own
// usage and limit (and a query the key information cannot answer fails on its own). A failed
// request throws and ends the fetch.
void answerCredits(const std::vector<Query>& queries, const std::string& key, bool management,
                   const FetchContext& ctx, std::map<std::string, QueryResult>& into);

}  // namespace morvi::openrouter
