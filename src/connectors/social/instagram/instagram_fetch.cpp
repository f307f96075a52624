#include <set>

#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/instagram/instagram_connector.h"
#include "connectors/social/instagram/instagram_day_history.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

using Results = std::map<std::string, QueryResult>;

constexpr const char* kBlockNote =
    "Added up over 30 day blocks, so an account seen in two blocks counts twice.";
constexpr int kOneBlockDays = 30;

bool isTopPosts(const Query& query) {
  return query.kind == QueryKind::list && query.dimension == "media" &&
         (query.metric == "likes" || query.metric == "comments");
}

bool isTotalOrSeries(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

void answerAccountCounts(const std::vector<const Query*>& queries, const std::string& token,
                         const ProjectRecord& project, const FetchContext& ctx, Results& results) {
  if (queries.empty()) return;
  const Json profile = InstagramConnector::profile(token, ctx.stop);
  for (const Query* query : queries) {
    const std::optional<double> value =
        JsonAccess::number(profile, InstagramConnector::stateFields().at(query->metric));
    if (value) results[query->key()] = Social::state(*query, *value, project, ctx, std::nullopt);
  }
}

void answerInsightTotals(const std::string& range, const std::vector<const Query*>& queries,
                         const std::string& token, const FetchContext& ctx, Results& results) {
  std::set<std::string> names;
  for (const Query* query : queries) names.insert(InstagramConnector::insights().at(query->metric));
  const std::vector<std::string> metrics(names.begin(), names.end());
  const DayWindow window = Days::windows(range, ctx.now, Days::currentZone());
  std::map<std::string, double> current;
  std::map<std::string, double> previous;
  try {
    current = InstagramConnector::totals(token, metrics, window.start, window.end, ctx.stop);
    previous = InstagramConnector::totals(token, metrics, window.prevStart, window.prevEnd, ctx.stop);
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::provider) throw;
    for (const Query* query : queries) {
      results[query->key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx.now);
    }
    return;
  }
  const auto total = [](const std::map<std::string, double>& totals, const std::string& name) {
    const auto found = totals.find(name);
    return Numbers::finite(found == totals.end() ? 0 : found->second);
  };
  for (const Query* query : queries) {
    const std::string& name = InstagramConnector::insights().at(query->metric);
    QueryResult result{.status = "ok",
                       .value = total(current, name),
                       .previous = total(previous, name),
                       .unit = MetricUnit::count,
                       .asOf = ctx.now};
    if (window.days > kOneBlockDays && InstagramConnector::unique().contains(query->metric))
      result.note = kBlockNote;
    results[query->key()] = std::move(result);
  }
}

void answerTopPosts(const std::vector<Query>& queries, const std::string& token, const FetchContext& ctx,
                    Results& results) {
  if (std::ranges::none_of(queries, isTopPosts)) return;
  try {
    const std::vector<SocialPost> posts = InstagramConnector::media(token, ctx.stop);
    for (const Query& query : queries) {
      if (isTopPosts(query)) results[query.key()] = Social::posts(query, posts, std::nullopt, ctx, "posts");
    }
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::provider) throw;
    for (const Query& query : queries) {
      if (query.kind == QueryKind::list && query.dimension == "media") {
        results[query.key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx.now);
      }
    }
  }
}

}  // namespace

std::map<std::string, QueryResult> InstagramConnector::fetch(const ProjectRecord& project,
                                                             const std::vector<Query>& queries,
                                                             const FetchContext& ctx) const {
  const std::string liveToken = token(ctx);
  std::vector<const Query*> accountCounts;
  std::map<std::string, std::vector<const Query*>> insightTotals;
  std::vector<const Query*> insightSeries;
  for (const Query& query : queries) {
    if (stateFields().contains(query.metric) && isTotalOrSeries(query)) accountCounts.push_back(&query);
    if (insights().contains(query.metric) && query.kind == QueryKind::total)
      insightTotals[query.range].push_back(&query);
    if (insights().contains(query.metric) && query.kind == QueryKind::series) insightSeries.push_back(&query);
  }

  Results results;
  answerAccountCounts(accountCounts, liveToken, project, ctx, results);
  for (const auto& [range, group] : insightTotals) answerInsightTotals(range, group, liveToken, ctx, results);
  if (!insightSeries.empty()) InstagramDayHistory::answer(insightSeries, liveToken, project, ctx, results);
  answerTopPosts(queries, liveToken, ctx, results);
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
