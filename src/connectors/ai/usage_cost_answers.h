#pragma once

// The answers of the organisation usage connectors (OpenAI, Anthropic) from their usage and cost
// day books.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/day_book.h"
#include "connectors/shared/day_book_refill.h"
#include "core/engine/connector.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi {

// What a fetch of the usage and cost books needs for the queries: those whose metric the connector
// offers (in order), whether the usage book and the cost book are needed (metrics in `costMetrics`
// come from the cost book, all others from the usage book), and the earliest day to read for them
// (earliestDay with no extra days).
struct BookNeeds {
  std::vector<Query> known;
  bool usage = false;
  bool cost = false;
  double from = 0;
};
BookNeeds bookNeeds(const Connector& connector, const std::vector<Query>& queries,
                    const std::set<std::string>& costMetrics, double now);

// The project's usage and cost books, each refreshed (usage first) from its loader when `needs`
// asks for it, and stored under "<service>:<source id>:<project's external id>:usage" (or ":cost").
struct UsageBooks {
  std::optional<DayBook> usage;
  std::optional<DayBook> cost;
};
UsageBooks usageBooks(std::string_view service, const FetchContext& ctx, const ProjectRecord& project,
                      const BookNeeds& needs, const DayLoader& loadUsage, const DayLoader& loadCost);

// Answers, in order, the queries it can from the books and stores each result under the query's
// key in `into`, leaving every other result there untouched. Metrics in `costMetrics` come from the
// cost book, all others from the usage book; a null book was not loaded. Totals and series are
// flow() answers; a list query with a dimension that `dims` offers for its metric gets the top rows
// of that breakdown over the range's UTC days (status "empty" without rows). A metric the connector
// does not offer, a missing book, a list without such a dimension, or any other kind gets no
// result: the caller fails those. `currency` is given to results of currency-unit metrics.
void answerUsage(const Connector& connector, const std::vector<Query>& queries, const DayBook* usage,
                 const DayBook* cost, const std::set<std::string>& costMetrics,
                 const std::map<std::string, std::set<std::string>>& dims, const std::string& currency,
                 double now, std::map<std::string, QueryResult>& into);

}  // namespace morvi
