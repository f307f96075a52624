#include "connectors/shared/internet_time.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/social_cache.h"
#include "connectors/social/x/x_api.h"
#include "connectors/social/x/x_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::x {

constexpr double kPostsMaxAge = 21600;

// The account figures, by metric, as members of the user's "public_metrics" (the first one found).
const std::map<std::string, std::vector<std::string>>& stateFields() {
  static const std::map<std::string, std::vector<std::string>> fields{
      {"followers", {"followers_count"}},
      {"following", {"following_count"}},
      {"posts", {"post_count", "tweet_count"}}};
  return fields;
}

const std::map<std::string, std::string>& postFields() {
  static const std::map<std::string, std::string> fields{{"impressions", "impression_count"},
                                                         {"likes", "like_count"},
                                                         {"reposts", "repost_count"},
                                                         {"replies", "reply_count"}};
  return fields;
}

bool isPostQuery(const Query& query) {
  if (query.kind == QueryKind::list) return query.dimension == "posts";
  return postFields().contains(query.metric) &&
         (query.kind == QueryKind::total || query.kind == QueryKind::series);
}

std::optional<SocialPost> readPost(const Json& item) {
  const std::optional<double> at = Social::isoDate(JsonAccess::string(item, "created_at"));
  if (!at) return std::nullopt;
  static const Json kNone = Json::object();
  const Json* found = JsonAccess::dict(item, "public_metrics");
  const Json& metrics = found ? *found : kNone;
  SocialPost post{.at = *at, .label = Social::label(JsonAccess::string(item, "text"), "Post")};
  for (const auto& [metric, member] : postFields())
    post.values[metric] = JsonAccess::number(metrics, member).value_or(0);
  if (!metrics.contains("repost_count")) {
    if (auto retweets = JsonAccess::number(metrics, "retweet_count")) post.values["reposts"] = *retweets;
  }
  return post;
}

std::optional<double> accountFigure(const Json& figures, const std::string& metric) {
  for (const std::string& member : stateFields().at(metric)) {
    if (auto value = JsonAccess::number(figures, member)) return value;
  }
  return std::nullopt;
}

// One fetch of one account with one usable token: its figures, then its recent posts.
class XFetch {
 public:
  XFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : project_(project), ctx_(ctx), token_(std::move(token)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    const std::vector<Json> accounts = users(ctx_, token_);
    const auto account = std::ranges::find_if(
        accounts, [&](const Json& user) { return JsonAccess::string(user, "id") == project_.externalId; });
    if (account == accounts.end())
      throw MorviError(MorviError::Kind::invalid, "X no longer returns this account.");
    static const Json kNone = Json::object();
    const Json* found = JsonAccess::dict(*account, "public_metrics");
    const Json& figures = found ? *found : kNone;

    std::vector<const Query*> postQueries;
    for (const Query& query : queries) {
      if (isPostQuery(query)) postQueries.push_back(&query);
    }
    Posts read;
    std::optional<std::string> postFailure;
    if (!postQueries.empty()) {
      try {
        read = posts(ctx_, token_, project_, earliestStart(postQueries, ctx_.now, Days::currentZone()));
      } catch (const MorviError& error) {
        // A refused post read fails only the post figures: the account figures still come in, and
        // the refusal does not renew a token that reads accounts fine.
        if (error.kind() != MorviError::Kind::provider && error.kind() != MorviError::Kind::auth) throw;
        postFailure = error.message();
      }
    }

    for (const Query& query : queries) {
      if (stateFields().contains(query.metric) &&
          (query.kind == QueryKind::total || query.kind == QueryKind::series)) {
        if (auto figure = accountFigure(figures, query.metric)) {
          results_[query.key()] = Social::state(query, *figure, project_, ctx_, std::nullopt);
        }
      } else if (isPostQuery(query)) {
        results_[query.key()] = postFailure ? QueryResult::failed(*postFailure, MetricUnit::count, ctx_.now)
                                            : Social::posts(query, read.read, read.reach, ctx_);
      }
    }
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string token_;
  std::map<std::string, QueryResult> results_;
};

Posts posts(const FetchContext& ctx, const std::string& token, const ProjectRecord& project, double from) {
  const std::string key = "x:posts:" + project.id;
  Posts found;
  if (const std::optional<Json> entry = Social::cached(ctx, key, kPostsMaxAge)) {
    const std::optional<double> cachedFrom = JsonAccess::number(*entry, "from");
    if (cachedFrom && from >= *cachedFrom) {
      const Json* packed = entry->contains("posts") ? &entry->at("posts") : nullptr;
      found.read = Social::unpack(packed);
      found.reach.stoppedAt = JsonAccess::number(*entry, "covered");
      // Where a cut page stopped, when it reached a post; an entry that names where was cut.
      const auto cut = entry->find("cut");
      if ((cut != entry->end() && *cut == true) || found.reach.stoppedAt) found.reach.stop = ListingStop::cap;
      found.reach.read = static_cast<int64_t>(found.read.size());
      return found;
    }
  }
  const Json reply = get("/2/users/" + HTTP::encode(project.externalId) + "/tweets", token,
                         {{"max_results", "100"},
                          {"exclude", "retweets"},
                          {"post.fields", "created_at,public_metrics"},
                          {"start_time", internetTimeText(from)}},
                         ctx.stop);
  for (const Json& item : JsonAccess::array(reply, "data")) {
    if (auto post = readPost(item)) {
      found.reach.reached(post->at);
      found.read.push_back(std::move(*post));
    }
  }
  found.reach.read = static_cast<int64_t>(found.read.size());
  // X lists the newest posts first: a next page holds older ones, which one page leaves unread.
  const Json* meta = JsonAccess::dict(reply, "meta");
  if (meta && JsonAccess::string(*meta, "next_token")) found.reach.stop = ListingStop::cap;
  Json entry{{"from", from}, {"posts", Social::pack(found.read)}};
  if (found.reach.cut()) {
    entry["cut"] = true;
    if (found.reach.stoppedAt) entry["covered"] = *found.reach.stoppedAt;
  }
  Social::remember(ctx, key, std::move(entry));
  return found;
}

}  // namespace morvi::x

namespace morvi {

std::map<std::string, QueryResult> XConnector::fetch(const ProjectRecord& project,
                                                     const std::vector<Query>& queries,
                                                     const FetchContext& ctx) const {
  return Social::withToken<std::map<std::string, QueryResult>>(
      ctx, x::kName, x::refresher(ctx),
      [&](const std::string& token) { return x::XFetch(project, ctx, token).run(queries); });
}

}  // namespace morvi
