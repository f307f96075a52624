#include "connectors/ai/cursor/cursor_api.h"
#include "connectors/ai/cursor/cursor_connector.h"
#include "connectors/ai/cursor/cursor_daily_answers.h"
#include "connectors/ai/cursor/cursor_daily_usage.h"
#include "connectors/ai/cursor/cursor_spend.h"
#include "connectors/shared/day_book_refill.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"

namespace morvi::cursor {

bool isSpendMetric(const std::string& metric) {
  return metric == "cycle_spend" || metric == "on_demand_spend";
}

// One fetch of the team: daily figures from the day book, refilled where days are missing or not
// yet settled, and spend read fresh from the member list.
class CursorFetch {
 public:
  CursorFetch(const FetchContext& ctx, std::string key) : ctx_(ctx), key_(std::move(key)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) const {
    const CursorConnector connector;
    std::vector<Query> daily;
    std::vector<Query> spend;
    for (const Query& query : queries) {
      if (connector.metric(query.metric) == nullptr) continue;
      if (!isSpendMetric(query.metric)) {
        daily.push_back(query);
      } else if (spendAnswers(query)) {
        spend.push_back(query);
      }
    }
    std::map<std::string, QueryResult> results;
    if (!daily.empty()) {
      const double from = earliestDay(daily, ctx_.now, 0);
      const DayBook book =
          refreshed(*ctx_.cache, bookKey(ctx_.source.id), from, ctx_.now,
                    [this](double start, double end) { return loadDailyUsage(key_, start, end, ctx_.stop); });
      answerDaily(daily, book, ctx_.now, results);
    }
    if (!spend.empty()) answerSpend(spend, members(key_, ctx_.stop), ctx_.now, results);
    failUnanswered(queries, results);
    return results;
  }

 private:
  const FetchContext& ctx_;
  std::string key_;
};

}  // namespace morvi::cursor

namespace morvi {

std::map<std::string, QueryResult> CursorConnector::fetch(const ProjectRecord&,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return cursor::CursorFetch(ctx, serviceSecret(ctx, "key", "Cursor")).run(queries);
}

}  // namespace morvi
