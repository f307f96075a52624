#include "connectors/social/instagram/instagram_connector.h"

#include <algorithm>

#include "connectors/shared/decimal_text.h"
#include "connectors/shared/form_fields.h"
#include "connectors/social/instagram/graph_call.h"
#include "connectors/social/token_box.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

constexpr const char* kFacebookPrefix = "EAA";
constexpr const char* kInstagramPrefix = "IG";
constexpr double kRenewAfter = 7 * 86400;
constexpr double kAttemptEvery = 86400;
constexpr double kRenewedLifetime = 60 * 86400;

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "instagram";
  info.listing = 31;
  info.name = "Instagram";
  info.connect = ConnectKind::key;
  info.blurb = "Followers, reach, views, interactions and top posts of a professional account";
  for (const auto& [id, name] :
       std::vector<std::pair<const char*, const char*>>{{"followers", "Followers"},
                                                        {"following", "Following"},
                                                        {"posts", "Posts"},
                                                        {"reach", "Accounts reached"},
                                                        {"views", "Views"},
                                                        {"accounts_engaged", "Accounts engaged"},
                                                        {"interactions", "Interactions"},
                                                        {"likes", "Likes"},
                                                        {"comments", "Comments"},
                                                        {"shares", "Shares"},
                                                        {"saves", "Saves"},
                                                        {"profile_taps", "Profile link taps"}}) {
    info.metrics.push_back({.id = id, .name = name, .unit = MetricUnit::count, .kinds = {"total", "series"}});
  }
  info.dimensions = {{.id = "media", .name = "Top posts", .metrics = {"likes", "comments"}}};
  info.limits = {.minIntervalMinutes = 30, .dailyQuota = std::nullopt, .daily = true};
  info.fields = {{.id = "token",
                  .label = "Instagram user access token",
                  .placeholder = std::string("Starts with ") + kInstagramPrefix,
                  .secret = true}};
  info.help =
      "Needs an Instagram professional account (business or creator) and your own Meta app. At "
      "https://developers.facebook.com create an app, add the Instagram product, open API setup with "
      "Instagram "
      "login, add your account and press Generate token. The token needs the instagram_business_basic and "
      "instagram_business_manage_insights permissions and nothing more. No app review is needed for an "
      "account "
      "you own. The token lasts 60 days and Morvilane renews it while it stays connected. Insights can trail "
      "by "
      "up to 48 hours. Instagram no longer serves profile views or impressions (views replaced them), and "
      "views "
      "per post are not read.";
  info.realtime = false;
  return info;
}

std::optional<std::string> accountId(const Json& profile) {
  if (auto id = JsonAccess::string(profile, "user_id")) return id;
  return JsonAccess::string(profile, "id");
}

double storedTime(std::optional<std::string_view> text) {
  return decimalValue(text).value_or(0);
}

bool renewalDue(const StringMap& secrets, double lastAttempt, double now) {
  return now - storedTime(FormFields::entry(secrets, "refreshed_at")) > kRenewAfter &&
         now - lastAttempt > kAttemptEvery;
}

// One renewal attempt; the renewed secrets, or none when Instagram would not renew (the old token
// goes on working until it runs out, and the next attempt waits a day).
std::optional<StringMap> renewal(const StringMap& secrets, const std::string& token, double now,
                                 const std::stop_token& stop) {
  HTTPResponse reply;
  try {
    reply = HTTP::send({.url = std::string(InstagramConnector::kBase) + "/refresh_access_token",
                        .query = {{"grant_type", "ig_refresh_token"}, {"access_token", token}},
                        .stop = stop});
  } catch (const MorviError&) {
    return std::nullopt;
  }
  if (reply.status != 200) return std::nullopt;
  std::optional<Json> body;
  try {
    body = reply.json();
  } catch (const MorviError&) {
    return std::nullopt;
  }
  const std::optional<std::string> access = JsonAccess::string(*body, "access_token");
  if (!access || access->empty()) return std::nullopt;
  double lifetime = JsonAccess::number(*body, "expires_in").value_or(kRenewedLifetime);
  if (!(lifetime > 0)) lifetime = kRenewedLifetime;
  // Instagram grants 60 days at most; a longer lifetime is a day past that at most.
  lifetime = std::min(lifetime, kRenewedLifetime + 86400);
  StringMap renewed = secrets;
  renewed["token"] = *access;
  renewed["refreshed_at"] = decimalText(now).value_or("0.0");
  renewed["expiry"] = decimalText(now + lifetime).value_or("0.0");
  return renewed;
}

}  // namespace

const ProviderInfo& InstagramConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

const std::map<std::string, std::string>& InstagramConnector::stateFields() {
  static const std::map<std::string, std::string> fields{
      {"followers", "followers_count"}, {"following", "follows_count"}, {"posts", "media_count"}};
  return fields;
}

const std::map<std::string, std::string>& InstagramConnector::insights() {
  static const std::map<std::string, std::string> names{{"reach", "reach"},
                                                        {"views", "views"},
                                                        {"accounts_engaged", "accounts_engaged"},
                                                        {"interactions", "total_interactions"},
                                                        {"likes", "likes"},
                                                        {"comments", "comments"},
                                                        {"shares", "shares"},
                                                        {"saves", "saves"},
                                                        {"profile_taps", "profile_links_taps"}};
  return names;
}

const std::set<std::string>& InstagramConnector::unique() {
  static const std::set<std::string> metrics{"reach", "accounts_engaged"};
  return metrics;
}

Json InstagramConnector::profile(const std::string& token, const std::stop_token& stop) {
  Json reply = graphCall(InstagramConnector::kName,
                         {.url = std::string(kBase) + kVersion + "/me",
                          .query = {{"fields",
                                     "user_id,username,name,account_type,profile_picture_url,followers_count,"
                                     "follows_count,media_count"},
                                    {"access_token", token}},
                          .stop = stop})
                   .object();
  const auto data = JsonAccess::array(reply, "data");
  if (!data.empty()) return data.front().get();
  return reply;
}

std::string InstagramConnector::token(const FetchContext& ctx) {
  TokenBox& box = TokenBox::shared();
  StringMap secrets = box.live(ctx);
  std::string current(FormFields::entry(secrets, "token"));
  if (current.empty()) {
    throw MorviError(MorviError::Kind::auth, "The Instagram token is missing. Connect this source again.");
  }
  const double now = ctx.now;
  const std::string record = "instagram:renew:" + ctx.source.id;
  if (!renewalDue(secrets, storedTime(ctx.cache->kv(record)), now)) return current;

  std::optional<StringMap> renewed;
  {
    // Another call of the same source may have renewed while this one waited: look again.
    const auto gate = box.renewalGate(ctx.source.id);
    secrets = box.live(ctx);
    current = std::string(FormFields::entry(secrets, "token"));
    if (!renewalDue(secrets, storedTime(ctx.cache->kv(record)), now)) return current;
    ctx.cache->setKV(record, decimalText(now));
    renewed = renewal(secrets, current, now, ctx.stop);
    if (renewed) box.keep(ctx, *renewed);
  }
  if (!renewed) return current;
  if (ctx.saveSecrets) ctx.saveSecrets(*renewed);
  return renewed->at("token");
}

Connected InstagramConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste an Instagram user access token.");
  if (token.starts_with(kFacebookPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "That is a Facebook token. Morvilane reads Instagram with a token from Instagram login: in your "
        "Meta app open Instagram, API setup with Instagram login, and press Generate token.");
  }
  const Json account = profile(token);
  const std::optional<std::string> id = accountId(account);
  const std::optional<std::string> username = JsonAccess::string(account, "username");
  if (!id || !username) throw MorviError(MorviError::Kind::provider, "Instagram sent an unexpected reply.");
  return {.account = "@" + *username,
          .secrets = {{"token", token}, {"refreshed_at", decimalText(systemClock()()).value_or("0.0")}},
          .meta = {{"user_id", *id}, {"username", *username}},
          .note = "The token lasts 60 days. Morvilane renews it while it stays connected."};
}

std::vector<RemoteProject> InstagramConnector::listProjects(const FetchContext& ctx) const {
  const Json account = profile(token(ctx), ctx.stop);
  const std::optional<std::string> id = accountId(account);
  if (!id) return {};
  const std::optional<std::string> username = JsonAccess::string(account, "username");
  StringMap meta;
  if (username) meta.emplace("username", *username);
  if (auto picture = JsonAccess::string(account, "profile_picture_url");
      picture && picture->starts_with("https://")) {
    meta.emplace("iconUrl", *picture);
  }
  const std::string handle = username ? "@" + *username : std::string();
  const std::optional<std::string> name = JsonAccess::string(account, "name");
  return {
      {.externalId = *id, .name = name && !name->empty() ? *name : handle, .detail = handle, .meta = meta}};
}

std::optional<std::string> InstagramConnector::dashboardURL(const ProjectRecord& project,
                                                            const SourceRecord& source) const {
  std::string_view username = FormFields::entry(project.meta, "username");
  if (username.empty()) username = FormFields::entry(source.meta, "username");
  if (username.empty()) return std::nullopt;
  return std::string(kWebsite) + "/" + HTTP::encode(username) + "/";
}

}  // namespace morvi
