#include <algorithm>

#include "connectors/shared/form_fields.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/tiktok/tiktok_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

using Results = std::map<std::string, QueryResult>;

constexpr const char* kVideoList =
    "/v2/video/list/?fields=id,title,video_description,create_time,like_count,comment_count,share_count,"
    "view_count";
constexpr int kPageSize = 20;
constexpr int kMaxPages = 5;
constexpr const char* kNoStats = "TikTok did not grant the user.info.stats scope.";

bool isTotalOrSeries(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

bool isStateQuery(const Query& query) {
  return TikTokConnector::stateFields().contains(query.metric) && isTotalOrSeries(query);
}

bool isVideoQuery(const Query& query) {
  if (!TikTokConnector::videoFields().contains(query.metric)) return false;
  return isTotalOrSeries(query) || (query.kind == QueryKind::list && query.dimension == "videos");
}

std::optional<std::string> videoText(const Json& video) {
  for (const char* field : {"title", "video_description"}) {
    if (auto text = JsonAccess::string(video, field); text && !text->empty()) return text;
  }
  return std::nullopt;
}

// Times, counts and cursors that are not finite numbers read as absent (JsonAccess::number).
std::optional<SocialPost> videoPost(const Json& video, Days::Formatter& days) {
  const std::optional<double> at = JsonAccess::number(video, "create_time");
  if (!at) return std::nullopt;
  SocialPost post{.at = *at, .label = Social::label(videoText(video), "Video of " + days.string(*at))};
  for (const auto& [metric, field] : TikTokConnector::videoFields())
    post.values[metric] = JsonAccess::number(video, field).value_or(0);
  return post;
}

void answerStates(const std::vector<const Query*>& queries, const std::string& token,
                  const ProjectRecord& project, const FetchContext& ctx, Results& results) {
  const Json account =
      TikTokConnector::user(token, std::string(FormFields::entry(ctx.source.meta, "scopes")), ctx.stop);
  for (const Query* query : queries) {
    const std::optional<double> value =
        JsonAccess::number(account, TikTokConnector::stateFields().at(query->metric));
    results[query->key()] = value ? Social::state(*query, *value, project, ctx, std::nullopt)
                                  : QueryResult::failed(kNoStats, MetricUnit::count, ctx.now);
  }
}

void answerVideos(const std::vector<const Query*>& queries, bool askedUser, const std::string& token,
                  const FetchContext& ctx, Results& results) {
  const TimeZone zone = Days::currentZone();
  double from = ctx.now;
  for (const Query* query : queries)
    from = std::min(from, Days::windows(query->range, ctx.now, zone).prevStart);
  try {
    const TikTokConnector::Videos read = TikTokConnector::videos(token, from, ctx.stop);
    for (const Query* query : queries)
      results[query->key()] = Social::posts(*query, read.posts, read.coveredFrom, ctx, "videos");
  } catch (const MorviError& error) {
    const bool answerable =
        error.kind() == MorviError::Kind::provider || (error.kind() == MorviError::Kind::auth && askedUser);
    if (!answerable) throw;
    for (const Query* query : queries)
      results[query->key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx.now);
  }
}

}  // namespace

TikTokConnector::Videos TikTokConnector::videos(const std::string& token, double from,
                                                const std::stop_token& stop) {
  Videos result;
  Days::Formatter days(Days::currentZone());
  Json body{{"max_count", kPageSize}};
  for (int page = 1;; ++page) {
    const Json reply =
        data({.method = "POST", .url = std::string(kBase) + kVideoList, .json = body, .stop = stop}, token);
    for (const Json& video : JsonAccess::array(reply, "videos")) {
      if (std::optional<SocialPost> post = videoPost(video, days)) result.posts.push_back(std::move(*post));
    }
    // A cursor beyond the whole numbers cannot be sent back: paging ends as without one.
    const std::optional<double> cursorValue = JsonAccess::number(reply, "cursor");
    const std::optional<int64_t> cursor = cursorValue ? Numbers::toInt64(*cursorValue) : std::nullopt;
    const auto more = reply.find("has_more");
    const bool hasMore = more != reply.end() && *more == true && cursor;
    std::optional<double> oldest;
    if (!result.posts.empty()) oldest = std::ranges::min(result.posts, {}, &SocialPost::at).at;
    if ((oldest && *oldest < from) || !hasMore) return result;
    if (page == kMaxPages) {
      result.coveredFrom = oldest;
      return result;
    }
    body = {{"max_count", kPageSize}, {"cursor", *cursor}};
  }
}

std::map<std::string, QueryResult> TikTokConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return Social::withToken<Results>(ctx, TikTokConnector::kName, renewal(ctx), [&](const std::string& token) {
    std::vector<const Query*> states;
    std::vector<const Query*> videoQueries;
    for (const Query& query : queries) {
      if (isStateQuery(query)) states.push_back(&query);
      if (isVideoQuery(query)) videoQueries.push_back(&query);
    }
    Results results;
    if (!states.empty()) answerStates(states, token, project, ctx, results);
    if (!videoQueries.empty()) answerVideos(videoQueries, !states.empty(), token, ctx, results);
    failUnanswered(queries, results, ctx.now);
    return results;
  });
}

}  // namespace morvi
