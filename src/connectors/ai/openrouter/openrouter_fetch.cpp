#include "connectors/ai/openrouter/openrouter_activity.h"
#include "connectors/ai/openrouter/openrouter_api.h"
#include "connectors/ai/openrouter/openrouter_connector.h"
#include "connectors/ai/openrouter/openrouter_credits.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"

namespace morvi::openrouter {

// One fetch of the account: the credit figures from the credits endpoint, the rest from the daily
// activity a management key can read.
class OpenRouterFetch {
 public:
  OpenRouterFetch(const FetchContext& ctx, std::string key) : ctx_(ctx), key_(std::move(key)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) const {
    const OpenRouterConnector connector;
    const bool management = isManagement(ctx_.source);
    std::vector<Query> credits;
    std::vector<Query> activity;
    for (const Query& query : queries) {
      if (isCreditMetric(query.metric)) {
        if (query.kind == QueryKind::total) credits.push_back(query);
      } else if (connector.metric(query.metric) != nullptr &&
                 (query.kind == QueryKind::total || query.kind == QueryKind::series ||
                  query.kind == QueryKind::list)) {
        activity.push_back(query);
      }
    }
    std::map<std::string, QueryResult> results;
    if (!credits.empty()) answerCredits(credits, key_, management, ctx_, results);
    if (!activity.empty()) answerActivity(connector.info(), activity, key_, management, ctx_, results);
    failUnanswered(queries, results);
    return results;
  }

 private:
  const FetchContext& ctx_;
  std::string key_;
};

}  // namespace morvi::openrouter

namespace morvi {

std::map<std::string, QueryResult> OpenRouterConnector::fetch(const ProjectRecord&,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  return openrouter::OpenRouterFetch(ctx, serviceSecret(ctx, "key", "OpenRouter")).run(queries);
}

}  // namespace morvi
