#include "connectors/social/tiktok/tiktok_connector.h"

#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "connectors/social/tiktok/tiktok_api.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::tiktok {

constexpr const char* kNoName = "TikTok account";

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "tiktok";
  info.listing = 32;
  info.name = "TikTok";
  info.connect = ConnectKind::key;
  info.blurb = "Followers, likes, and views, likes, comments and shares of recent videos";
  info.metrics = {
      dailyMetric("followers", "Followers"),           dailyMetric("following", "Following"),
      dailyMetric("likes", "Likes on all videos"),     dailyMetric("videos", "Videos"),
      dailyMetric("video_views", "Video views"),       dailyMetric("video_likes", "Video likes"),
      dailyMetric("video_comments", "Video comments"), dailyMetric("video_shares", "Video shares"),
  };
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
                  .placeholder = std::string("Starts with ") + kRefreshPrefix,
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

}  // namespace morvi::tiktok

namespace morvi {

const ProviderInfo& TikTokConnector::info() const {
  static const ProviderInfo built = tiktok::makeInfo();
  return built;
}

Connected TikTokConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "client_key");
  const std::string secret = FormFields::trimmed(fields, "client_secret");
  const std::string refresh = FormFields::trimmed(fields, "refresh_token");
  if (key.empty() || secret.empty())
    throw MorviError(MorviError::Kind::invalid, "Add the client key and client secret of your TikTok app.");
  if (refresh.empty())
    throw MorviError(MorviError::Kind::invalid, "Paste the refresh token from your TikTok sign-in.");
  if (refresh.starts_with(tiktok::kAccessPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        std::string("That is an access token, which lasts a day. Paste the refresh token (it starts "
                    "with ") +
            tiktok::kRefreshPrefix + ").");
  }
  auto [secrets, scopes] = tiktok::exchange(
      {{"client_key", key}, {"client_secret", secret}, {"refresh_token", refresh}}, systemClock()());
  std::vector<std::string> posting;
  for (const std::string& scope : FormFields::storedList(scopes)) {
    if (scope.starts_with("video.publish") || scope.starts_with("video.upload")) posting.push_back(scope);
  }
  if (!posting.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "This sign-in can also post videos (" + tiktok::joined(posting) +
                         "). Authorise again with only user.info.basic, user.info.stats and video.list.");
  }
  const Json account = tiktok::user(std::string(FormFields::entry(secrets, "token")), scopes);
  std::vector<std::string> missing;
  for (const char* scope : {"user.info.stats", "video.list"}) {
    if (scopes.find(scope) == std::string::npos) missing.emplace_back(scope);
  }
  return {.account = JsonAccess::string(account, "display_name").value_or(tiktok::kNoName),
          .secrets = std::move(secrets),
          .meta = {{"open_id", JsonAccess::string(account, "open_id").value_or("")}, {"scopes", scopes}},
          .note = missing.empty()
                      ? "Read-only scopes. The access token is renewed every day."
                      : "Not granted: " + tiktok::joined(missing) + ". Numbers that need them stay empty."};
}

std::vector<RemoteProject> TikTokConnector::listProjects(const FetchContext& ctx) const {
  return Social::withToken<std::vector<RemoteProject>>(
      ctx, tiktok::kName, tiktok::renewal(ctx),
      [&ctx](const std::string& token) -> std::vector<RemoteProject> {
        const Json account =
            tiktok::user(token, std::string(FormFields::entry(ctx.source.meta, "scopes")), ctx.stop);
        const std::optional<std::string> openId = JsonAccess::string(account, "open_id");
        if (!openId) return {};
        RemoteProject project{.externalId = *openId,
                              .name = JsonAccess::string(account, "display_name").value_or(tiktok::kNoName)};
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
  return tiktok::kStudio;
}

}  // namespace morvi
