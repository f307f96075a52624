#include <algorithm>

#include "connectors/shared/query_days.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/substack/substack_api.h"
#include "connectors/social/substack/substack_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::substack {

constexpr const char* kFeedHasNoCounts = "This publication's public feed carries no like or comment counts.";

bool isAnswerable(const Query& query) {
  if (!metrics().contains(query.metric)) return false;
  if (query.kind == QueryKind::total || query.kind == QueryKind::series) return true;
  return query.kind == QueryKind::list && query.dimension == "posts" && query.metric != "posts";
}

// One fetch of one publication: its archive back to the earliest day the queries need, or its feed
// when the archive is refused.
class SubstackFetch {
 public:
  SubstackFetch(const ProjectRecord& project, const FetchContext& ctx) : project_(project), ctx_(ctx) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<const Query*> answerable;
    for (const Query& query : queries) {
      if (isAnswerable(query)) answerable.push_back(&query);
    }
    if (!answerable.empty()) {
      try {
        const Archive read =
            archive(project_.externalId, earliestStart(answerable, ctx_.now, Days::currentZone()), ctx_.stop);
        for (const Query* query : answerable)
          results_[query->key()] = Social::posts(*query, read.posts, read.reach, ctx_);
      } catch (const MorviError& error) {
        if (error.kind() != MorviError::Kind::auth && error.kind() != MorviError::Kind::provider) throw;
        const std::vector<SocialPost> posts = feedPosts(project_.externalId, ctx_.stop);
        for (const Query* query : answerable) {
          results_[query->key()] = query->metric == "posts"
                                       ? Social::posts(*query, posts, feedReach(posts), ctx_)
                                       : QueryResult::failed(kFeedHasNoCounts, MetricUnit::count, ctx_.now);
        }
      }
    }
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::substack

namespace morvi {

std::map<std::string, QueryResult> SubstackConnector::fetch(const ProjectRecord& project,
                                                            const std::vector<Query>& queries,
                                                            const FetchContext& ctx) const {
  return substack::SubstackFetch(project, ctx).run(queries);
}

}  // namespace morvi
