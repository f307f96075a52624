#include <set>

#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/instagram/instagram_api.h"
#include "connectors/social/instagram/instagram_connector.h"
#include "connectors/social/instagram/instagram_day_history.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::instagram {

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

// One fetch of the account with its live token: the profile counts, the insight totals by range,
// the insight series day by day, then the top posts.
class InstagramFetch {
 public:
  InstagramFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : project_(project), ctx_(ctx), token_(std::move(token)) {}

  Results run(const std::vector<Query>& queries) {
    std::vector<const Query*> accountCounts;
    std::map<std::string, std::vector<const Query*>> insightTotals;
    std::vector<const Query*> insightSeries;
    for (const Query& query : queries) {
      if (stateFields().contains(query.metric) && isTotalOrSeries(query)) accountCounts.push_back(&query);
      if (insights().contains(query.metric) && query.kind == QueryKind::total)
        insightTotals[query.range].push_back(&query);
      if (insights().contains(query.metric) && query.kind == QueryKind::series)
        insightSeries.push_back(&query);
    }
    answerAccountCounts(accountCounts);
    for (const auto& [range, group] : insightTotals) answerInsightTotals(range, group);
    if (!insightSeries.empty()) answerDailySeries(insightSeries, token_, project_, ctx_, results_);
    answerTopPosts(queries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerAccountCounts(const std::vector<const Query*>& queries) {
    if (queries.empty()) return;
    const Json account = profile(token_, ctx_.stop);
    for (const Query* query : queries) {
      const std::optional<double> value = JsonAccess::number(account, stateFields().at(query->metric));
      if (value) results_[query->key()] = Social::state(*query, *value, project_, ctx_, std::nullopt);
    }
  }

  void answerInsightTotals(const std::string& range, const std::vector<const Query*>& queries) {
    std::set<std::string> names;
    for (const Query* query : queries) names.insert(insights().at(query->metric));
    const std::vector<std::string> metrics(names.begin(), names.end());
    const DayWindow window = Days::windows(range, ctx_.now, Days::currentZone());
    std::map<std::string, double> current;
    std::map<std::string, double> previous;
    try {
      current = totals(token_, metrics, window.start, window.end, ctx_.stop);
      previous = totals(token_, metrics, window.prevStart, window.prevEnd, ctx_.stop);
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::provider) throw;
      for (const Query* query : queries) {
        results_[query->key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx_.now);
      }
      return;
    }
    const auto total = [](const std::map<std::string, double>& sums, const std::string& name) {
      const auto found = sums.find(name);
      return Numbers::finite(found == sums.end() ? 0 : found->second);
    };
    for (const Query* query : queries) {
      const std::string& name = insights().at(query->metric);
      QueryResult result{.status = "ok",
                         .value = total(current, name),
                         .previous = total(previous, name),
                         .unit = MetricUnit::count,
                         .asOf = ctx_.now};
      if (window.days > kOneBlockDays && unique().contains(query->metric)) result.note = kBlockNote;
      results_[query->key()] = std::move(result);
    }
  }

  void answerTopPosts(const std::vector<Query>& queries) {
    if (std::ranges::none_of(queries, isTopPosts)) return;
    try {
      const std::vector<SocialPost> posts = media(token_, ctx_.stop);
      for (const Query& query : queries) {
        if (isTopPosts(query))
          results_[query.key()] =
              Social::posts(query, posts, ListingReach{.service = kName, .items = "posts"}, ctx_);
      }
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::provider) throw;
      for (const Query& query : queries) {
        if (query.kind == QueryKind::list && query.dimension == "media") {
          results_[query.key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx_.now);
        }
      }
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string token_;
  Results results_;
};

}  // namespace morvi::instagram

namespace morvi {

std::map<std::string, QueryResult> InstagramConnector::fetch(const ProjectRecord& project,
                                                             const std::vector<Query>& queries,
                                                             const FetchContext& ctx) const {
  return instagram::InstagramFetch(project, ctx, instagram::token(ctx)).run(queries);
}

}  // namespace morvi
