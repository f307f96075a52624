#include "connectors/social/tiktok/tiktok_connector.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/social/social_tokens.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

constexpr const char* kNoName = "TikTok account";

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "tiktok";
  info.listing = 32;
  info.name = "TikTok";
  info.connect = ConnectKind::key;
  info.blurb = "Followers, likes, and views, likes, comments and shares of recent videos";
  for (const auto& [id, name] :
       std::vector<std::pair<const char*, const char*>>{{"followers", "Followers"},
                                                        {"following", "Following"},
                                                        {"likes", "Likes on all videos"},
                                                        {"videos", "Videos"},
                                                        {"video_views", "Video views"},
                                                        {"video_likes", "Video likes"},
                                                        {"video_comments", "Video comments"},
                                                        {"video_shares", "Video shares"}}) {
    info.metrics.push_back({.id = id, .name = name, .unit = MetricUnit::count, .kinds = {"total", "series"}});
  }
  info.dimensions = {{.id = "videos",
                      .name = "Top videos",
                      .metrics = {"video_views", "video_likes", "video_comments", "video_shares"}}};
  info.limits = {.minIntervalMinutes = 30, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {{.id = "client_key", .label = "Client key", .placeholder = "From your TikTok app"},
                 {.id = "client_secret",
                  .label = "Client secret",
                  .placeholder = "From your TikTok app",
                  .secret = true},
                 {.id = "refresh_token",
                  .label = "Refresh token",
                  .placeholder = std::string("Starts with ") + TikTokConnector::kRefreshPrefix,
                  .secret = true}};
  info.help =
      "Needs your own app at https://developers.tiktok.com with Login Kit and the Display API scopes "
      "user.info.basic, user.info.stats and video.list (read-only; do not add the posting scopes, Morvilane "
      "refuses them). Until TikTok has reviewed the app it works only in sandbox mode for accounts you add "
      "as "
      "testers. Authorise your account once and paste the app's client key and secret with the refresh token "
      "from that sign-in: access tokens last 24 hours and Morvilane renews them, the refresh token lasts a "
      "year. Video numbers cover public videos, the latest 100.";
  info.realtime = false;
  return info;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += (text.empty() ? "" : ", ") + piece;
  return text;
}

}  // namespace

const ProviderInfo& TikTokConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

const std::map<std::string, std::string>& TikTokConnector::stateFields() {
  static const std::map<std::string, std::string> fields{{"followers", "follower_count"},
                                                         {"following", "following_count"},
                                                         {"likes", "likes_count"},
                                                         {"videos", "video_count"}};
  return fields;
}

const std::map<std::string, std::string>& TikTokConnector::videoFields() {
  static const std::map<std::string, std::string> fields{{"video_views", "view_count"},
                                                         {"video_likes", "like_count"},
                                                         {"video_comments", "comment_count"},
                                                         {"video_shares", "share_count"}};
  return fields;
}

std::pair<StringMap, std::string> TikTokConnector::exchange(const StringMap& secrets, double now,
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
  StringMap renewed =
      Social::renewed(secrets, reply, TikTokConnector::kName, now, TikTokConnector::kTokenLifetime);
  std::string scopes;
  try {
    scopes = JsonAccess::string(reply.json(), "scope").value_or("");
  } catch (const MorviError&) {
    // A body that is not JSON grants nothing further.
  }
  return {std::move(renewed), std::move(scopes)};
}

Social::Refresh TikTokConnector::renewal(const FetchContext& ctx) {
  return
      [stop = ctx.stop](const StringMap& secrets, double now) { return exchange(secrets, now, stop).first; };
}

Json TikTokConnector::checked(const Json& reply) {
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

Json TikTokConnector::data(HTTPRequest request, const std::string& token) {
  request.headers = bearerAuth(token);
  return checked(HTTP::call(TikTokConnector::kName, request).object());
}

Json TikTokConnector::user(const std::string& token, const std::string& scopes, const std::stop_token& stop) {
  std::string fields = "open_id,avatar_url,display_name";
  if (scopes.find("user.info.stats") != std::string::npos)
    fields += ",follower_count,following_count,likes_count,video_count";
  const Json reply =
      data({.url = std::string(kBase) + "/v2/user/info/?fields=" + fields, .stop = stop}, token);
  const Json* user = JsonAccess::dict(reply, "user");
  return user ? *user : Json::object();
}

Connected TikTokConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "client_key");
  const std::string secret = FormFields::trimmed(fields, "client_secret");
  const std::string refresh = FormFields::trimmed(fields, "refresh_token");
  if (key.empty() || secret.empty())
    throw MorviError(MorviError::Kind::invalid, "Add the client key and client secret of your TikTok app.");
  if (refresh.empty())
    throw MorviError(MorviError::Kind::invalid, "Paste the refresh token from your TikTok sign-in.");
  if (refresh.starts_with(kAccessPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        std::string("That is an access token, which lasts a day. Paste the refresh token (it starts "
                    "with ") +
            kRefreshPrefix + ").");
  }
  auto [secrets, scopes] =
      exchange({{"client_key", key}, {"client_secret", secret}, {"refresh_token", refresh}}, systemClock()());
  std::vector<std::string> posting;
  for (const std::string& scope : FormFields::storedList(scopes)) {
    if (scope.starts_with("video.publish") || scope.starts_with("video.upload")) posting.push_back(scope);
  }
  if (!posting.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "This sign-in can also post videos (" + joined(posting) +
                         "). Authorise again with only user.info.basic, user.info.stats and video.list.");
  }
  const Json account = user(std::string(FormFields::entry(secrets, "token")), scopes);
  std::vector<std::string> missing;
  for (const char* scope : {"user.info.stats", "video.list"}) {
    if (scopes.find(scope) == std::string::npos) missing.emplace_back(scope);
  }
  return {.account = JsonAccess::string(account, "display_name").value_or(kNoName),
          .secrets = std::move(secrets),
          .meta = {{"open_id", JsonAccess::string(account, "open_id").value_or("")}, {"scopes", scopes}},
          .note = missing.empty()
                      ? "Read-only scopes. The access token is renewed every day."
                      : "Not granted: " + joined(missing) + ". Numbers that need them stay empty."};
}

std::vector<RemoteProject> TikTokConnector::listProjects(const FetchContext& ctx) const {
  return Social::withToken<std::vector<RemoteProject>>(
      ctx, TikTokConnector::kName, renewal(ctx), [&ctx](const std::string& token) -> std::vector<RemoteProject> {
        const Json account = user(token, std::string(FormFields::entry(ctx.source.meta, "scopes")), ctx.stop);
        const std::optional<std::string> openId = JsonAccess::string(account, "open_id");
        if (!openId) return {};
        RemoteProject project{.externalId = *openId,
                              .name = JsonAccess::string(account, "display_name").value_or(kNoName)};
        if (const std::optional<double> followers = JsonAccess::number(account, "follower_count")) {
          if (const std::optional<int64_t> whole = Numbers::toInt64(*followers))
            project.detail = std::to_string(*whole) + " followers";
        }
        if (auto avatar = JsonAccess::string(account, "avatar_url");
            avatar && avatar->starts_with("https://"))
          project.meta["iconUrl"] = *avatar;
        return {project};
      });
}

std::optional<std::string> TikTokConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return kStudio;
}

}  // namespace morvi
