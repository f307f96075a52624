#include "connectors/ai/usage_cost_answers.h"

#include <algorithm>

#include "connectors/shared/day_book_answers.h"
#include "core/support/days.h"

namespace morvi {

BookNeeds bookNeeds(const Connector& connector, const std::vector<Query>& queries,
                    const std::set<std::string>& costMetrics, double now) {
  BookNeeds needs;
  for (const auto& query : queries) {
    if (connector.metric(query.metric) != nullptr) needs.known.push_back(query);
  }
  const auto fromCost = [&costMetrics](const Query& query) { return costMetrics.contains(query.metric); };
  needs.usage = std::ranges::any_of(needs.known, [&](const Query& query) { return !fromCost(query); });
  needs.cost = std::ranges::any_of(needs.known, fromCost);
  needs.from = earliestDay(needs.known, now, 0);
  return needs;
}

UsageBooks usageBooks(std::string_view service, const FetchContext& ctx, const ProjectRecord& project,
                      const BookNeeds& needs, const DayLoader& loadUsage, const DayLoader& loadCost) {
  const auto bookKey = [&](const char* purpose) {
    return std::string(service) + ":" + ctx.source.id + ":" + project.externalId + ":" + purpose;
  };
  UsageBooks books;
  if (needs.usage) books.usage = refreshed(*ctx.cache, bookKey("usage"), needs.from, ctx.now, loadUsage);
  if (needs.cost) books.cost = refreshed(*ctx.cache, bookKey("cost"), needs.from, ctx.now, loadCost);
  return books;
}

void answerUsage(const Connector& connector, const std::vector<Query>& queries, const DayBook* usage,
                 const DayBook* cost, const std::set<std::string>& costMetrics,
                 const std::map<std::string, std::set<std::string>>& dims, const std::string& currency,
                 double now, std::map<std::string, QueryResult>& into) {
  for (const auto& query : queries) {
    const MetricDef* metric = connector.metric(query.metric);
    if (metric == nullptr) continue;
    const DayBook* book = costMetrics.contains(query.metric) ? cost : usage;
    if (book == nullptr) continue;
    const std::optional<std::string> resultCurrency =
        metric->unit == MetricUnit::currency ? std::optional<std::string>(currency) : std::nullopt;

    if (query.kind == QueryKind::total || query.kind == QueryKind::series) {
      into.insert_or_assign(
          query.key(), flow(query, *book, std::nullopt, metric->unit, resultCurrency, now, std::nullopt));
      continue;
    }
    if (query.kind != QueryKind::list || !query.dimension) continue;
    const auto offered = dims.find(*query.dimension);
    if (offered == dims.end() || !offered->second.contains(query.metric)) continue;

    const DayWindow window = Days::windows(query.range, now, Days::utc());
    QueryResult result;
    result.rows = book->top(*query.dimension, query.metric, window.start, window.days);
    result.status = result.rows->empty() ? "empty" : "ok";
    result.unit = metric->unit;
    result.currency = resultCurrency;
    result.asOf = now;
    into.insert_or_assign(query.key(), std::move(result));
  }
}

}  // namespace morvi
