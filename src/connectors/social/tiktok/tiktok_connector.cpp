#include "connectors/social/tiktok/tiktok_connector.h"

#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/social/tiktok/tiktok_api.h"
#include "connectors/social/tiktok/tiktok_catalogue.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::tiktok {

constexpr const char* kNoName = "TikTok account";

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += (text.empty() ? "" : ", ") + piece;
  return text;
}

}  // namespace morvi::tiktok

namespace morvi {

const ProviderInfo& TikTokConnector::info() const {
  return catalogueOf<catalogue_text::tiktok>();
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
