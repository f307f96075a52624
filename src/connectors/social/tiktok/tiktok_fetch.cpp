#include <algorithm>

#include "connectors/shared/form_fields.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/tiktok/tiktok_api.h"
#include "connectors/social/tiktok/tiktok_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::tiktok {

using Results = std::map<std::string, QueryResult>;

constexpr const char* kNoStats = "TikTok did not grant the user.info.stats scope.";

bool isTotalOrSeries(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

bool isStateQuery(const Query& query) {
  return stateFields().contains(query.metric) && isTotalOrSeries(query);
}

bool isVideoQuery(const Query& query) {
  if (!videoFields().contains(query.metric)) return false;
  return isTotalOrSeries(query) || (query.kind == QueryKind::list && query.dimension == "videos");
}

// One fetch of the account with one usable access token: the account's counts, then the videos.
class TikTokFetch {
 public:
  TikTokFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : project_(project), ctx_(ctx), token_(std::move(token)) {}

  Results run(const std::vector<Query>& queries) {
    std::vector<const Query*> states;
    std::vector<const Query*> videoQueries;
    for (const Query& query : queries) {
      if (isStateQuery(query)) states.push_back(&query);
      if (isVideoQuery(query)) videoQueries.push_back(&query);
    }
    if (!states.empty()) answerStates(states);
    if (!videoQueries.empty()) answerVideos(videoQueries, !states.empty());
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerStates(const std::vector<const Query*>& queries) {
    const Json account = user(token_, std::string(FormFields::entry(ctx_.source.meta, "scopes")), ctx_.stop);
    for (const Query* query : queries) {
      const std::optional<double> value = JsonAccess::number(account, stateFields().at(query->metric));
      results_[query->key()] = value ? Social::state(*query, *value, project_, ctx_, std::nullopt)
                                     : QueryResult::failed(kNoStats, MetricUnit::count, ctx_.now);
    }
  }

  void answerVideos(const std::vector<const Query*>& queries, bool askedUser) {
    const double from = earliestStart(queries, ctx_.now, Days::currentZone());
    try {
      const Videos read = videos(token_, from, ctx_.stop);
      for (const Query* query : queries)
        results_[query->key()] = Social::posts(*query, read.posts, read.reach, ctx_);
    } catch (const MorviError& error) {
      const bool answerable =
          error.kind() == MorviError::Kind::provider || (error.kind() == MorviError::Kind::auth && askedUser);
      if (!answerable) throw;
      for (const Query* query : queries)
        results_[query->key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx_.now);
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string token_;
  Results results_;
};

}  // namespace morvi::tiktok

namespace morvi {

std::map<std::string, QueryResult> TikTokConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return Social::withToken<tiktok::Results>(
      ctx, tiktok::kName, tiktok::renewal(ctx),
      [&](const std::string& token) { return tiktok::TikTokFetch(project, ctx, token).run(queries); });
}

}  // namespace morvi
