#include "connectors/social/tiktok/tiktok_api.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::tiktok {

constexpr const char* kVideoList =
    "/v2/video/list/?fields=id,title,video_description,create_time,like_count,comment_count,share_count,"
    "view_count";
constexpr int kPageSize = 20;
constexpr int kMaxPages = 5;

const std::map<std::string, std::string>& stateFields() {
  static const std::map<std::string, std::string> fields{{"followers", "follower_count"},
                                                         {"following", "following_count"},
                                                         {"likes", "likes_count"},
                                                         {"videos", "video_count"}};
  return fields;
}

const std::map<std::string, std::string>& videoFields() {
  static const std::map<std::string, std::string> fields{{"video_views", "view_count"},
                                                         {"video_likes", "like_count"},
                                                         {"video_comments", "comment_count"},
                                                         {"video_shares", "share_count"}};
  return fields;
}

std::pair<StringMap, std::string> exchange(const StringMap& secrets, double now,
                                           const std::stop_token& stop) {
  const auto refresh = secrets.find("refresh_token");
  const auto key = secrets.find("client_key");
  const auto secret = secrets.find("client_secret");
  if (refresh == secrets.end() || key == secrets.end() || secret == secrets.end()) {
    throw MorviError(MorviError::Kind::auth, "TikTok needs you to connect again.");
  }
  const HTTPResponse reply = HTTP::send({.method = "POST",
                                         .url = std::string(kBase) + "/v2/oauth/token/",
                                         .form = QueryItems{{"client_key", key->second},
                                                            {"client_secret", secret->second},
                                                            {"grant_type", "refresh_token"},
                                                            {"refresh_token", refresh->second}},
                                         .stop = stop});
  StringMap renewed = Social::renewed(secrets, reply, kName, now, kTokenLifetime);
  std::string scopes;
  try {
    scopes = JsonAccess::string(reply.json(), "scope").value_or("");
  } catch (const MorviError&) {
    // A body that is not JSON grants nothing further.
  }
  return {std::move(renewed), std::move(scopes)};
}

Social::Refresh renewal(const FetchContext& ctx) {
  return
      [stop = ctx.stop](const StringMap& secrets, double now) { return exchange(secrets, now, stop).first; };
}

Json checked(const Json& reply) {
  if (const Json* error = JsonAccess::dict(reply, "error")) {
    const std::optional<std::string> code = JsonAccess::string(*error, "code");
    if (code && *code != "ok") {
      const std::string message = JsonAccess::string(*error, "message").value_or("");
      const std::string shown = message.empty() ? *code : message;
      if (*code == "access_token_invalid" || *code == "scope_not_authorized") {
        throw MorviError(MorviError::Kind::auth, "TikTok refused the credentials: " + shown);
      }
      if (*code == "rate_limit_exceeded") {
        throw MorviError(MorviError::Kind::rateLimited, "TikTok is rate limiting requests.");
      }
      throw MorviError(MorviError::Kind::provider, "TikTok answered: " + shown);
    }
  }
  const Json* data = JsonAccess::dict(reply, "data");
  return data ? *data : Json::object();
}

Json data(HTTPRequest request, const std::string& token) {
  request.headers = bearerAuth(token);
  return checked(HTTP::call(kName, request).object());
}

Json user(const std::string& token, const std::string& scopes, const std::stop_token& stop) {
  std::string fields = "open_id,avatar_url,display_name";
  if (scopes.find("user.info.stats") != std::string::npos)
    fields += ",follower_count,following_count,likes_count,video_count";
  const Json reply =
      data({.url = std::string(kBase) + "/v2/user/info/?fields=" + fields, .stop = stop}, token);
  const Json* user = JsonAccess::dict(reply, "user");
  return user ? *user : Json::object();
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
  for (const auto& [metric, field] : videoFields())
    post.values[metric] = JsonAccess::number(video, field).value_or(0);
  return post;
}

Videos videos(const std::string& token, double from, const std::stop_token& stop) {
  Videos result;
  Days::Formatter days(Days::currentZone());
  SeenIds seen;
  result.reach.stop = readListing(
      {.by = PageBy::cursor, .param = "cursor", .maxPages = kMaxPages},
      [&](const std::string&, const QueryItems& query) {
        // The service takes the cursor in the request body, as a number.
        Json body{{"max_count", kPageSize}};
        if (!query.empty()) body["cursor"] = std::stoll(query.back().second);
        return data({.method = "POST", .url = std::string(kBase) + kVideoList, .json = body, .stop = stop},
                    token);
      },
      [&](const Json& reply) {
        const auto listed = JsonAccess::array(reply, "videos");
        const auto fresh = seen.freshOf(listed);
        for (const Json& video : fresh) {
          if (std::optional<SocialPost> post = videoPost(video, days)) {
            result.reach.reached(post->at);
            ++result.reach.read;
            result.posts.push_back(std::move(*post));
          }
        }
        // Videos already read under another cursor: what follows cannot be trusted to be the rest.
        if (!listed.empty() && fresh.empty()) return PageStep::cutShort(ListingStop::repeated);
        // A cursor beyond the whole numbers cannot be sent back: paging ends as without one.
        const std::optional<double> cursorValue = JsonAccess::number(reply, "cursor");
        const std::optional<int64_t> cursor = cursorValue ? Numbers::toInt64(*cursorValue) : std::nullopt;
        const auto more = reply.find("has_more");
        const bool hasMore = more != reply.end() && *more == true && cursor;
        // Videos come newest first: once the listing stands before `from`, all that follows is older.
        // An older video sent early in a page does not end it.
        if (result.reach.standsBefore(from) || !hasMore) return PageStep::end();
        return PageStep::to(std::to_string(*cursor));
      });
  return result;
}

}  // namespace morvi::tiktok
