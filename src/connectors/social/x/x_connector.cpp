#include "connectors/social/x/x_connector.h"

#include <algorithm>

#include "connectors/shared/basic_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/social_words.h"
#include "connectors/social/social_cache.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

constexpr size_t kMaxHandles = 25;
constexpr size_t kMaxHandleLength = 15;
constexpr double kUsersMaxAge = 600;
constexpr const char* kUserFields = "public_metrics,profile_image_url";

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "x";
  info.listing = 30;
  info.name = "X";
  info.connect = ConnectKind::key;
  info.blurb = "Followers, posts, and impressions, likes, reposts and replies on recent posts";
  for (const auto& [id, name] :
       std::vector<std::pair<const char*, const char*>>{{"followers", "Followers"},
                                                        {"following", "Following"},
                                                        {"posts", "Posts"},
                                                        {"impressions", "Post impressions"},
                                                        {"likes", "Likes"},
                                                        {"reposts", "Reposts"},
                                                        {"replies", "Replies"}}) {
    info.metrics.push_back({.id = id, .name = name, .unit = MetricUnit::count, .kinds = {"total", "series"}});
  }
  info.dimensions = {
      {.id = "posts", .name = "Top posts", .metrics = {"impressions", "likes", "reposts", "replies"}}};
  info.limits = {.minIntervalMinutes = 60, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {{.id = "token",
                  .label = "Bearer token or OAuth 2 user token",
                  .placeholder = "Paste the token",
                  .secret = true},
                 {.id = "handles",
                  .label = "Handles to track",
                  .placeholder = "yourname, yourproduct",
                  .optional = true},
                 {.id = "refresh_token",
                  .label = "Refresh token (user tokens only)",
                  .placeholder = "Optional",
                  .secret = true,
                  .optional = true},
                 {.id = "client_id",
                  .label = "OAuth 2 client ID (with a refresh token)",
                  .placeholder = "Optional",
                  .optional = true},
                 {.id = "client_secret",
                  .label = "OAuth 2 client secret (confidential apps)",
                  .placeholder = "Optional",
                  .secret = true,
                  .optional = true}};
  info.help =
      "X has no free API: it bills each read from prepaid credits (about $0.01 per account and $0.005 per "
      "post, "
      "$0.001 for your own posts read with your own user token, each counted once a day). Create an app in "
      "the X "
      "developer console, buy credits, and paste the app's bearer token, which can only read public data, "
      "then "
      "list the handles to track. A user token (scopes tweet.read and users.read only) works without handles "
      "but "
      "lasts two hours: add its refresh token (scope offline.access) and client ID to keep it connected. "
      "Post "
      "numbers cover the latest 100 posts and are read at most every six hours.";
  info.realtime = false;
  return info;
}

bool isHandle(std::string_view word) {
  return !word.empty() && word.size() <= kMaxHandleLength && std::ranges::all_of(word, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Json get(const std::string& path, const std::string& token, const QueryItems& query,
         const std::stop_token& stop) {
  return HTTP::call(XConnector::kName, {.url = std::string(XConnector::kBase) + path,
                            .headers = {{"Authorization", "Bearer " + token}},
                            .query = query,
                            .stop = stop})
      .object();
}

std::vector<Json> objects(const Json& reply, std::string_view key) {
  std::vector<Json> list;
  for (const Json& item : JsonAccess::array(reply, key)) list.push_back(item);
  return list;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
  return text;
}

std::optional<RemoteProject> project(const Json& user) {
  const std::optional<std::string> id = JsonAccess::string(user, "id");
  if (!id) return std::nullopt;
  const std::optional<std::string> username = JsonAccess::string(user, "username");
  std::vector<std::string> detail;
  if (username) detail.push_back("@" + *username);
  const Json* metrics = JsonAccess::dict(user, "public_metrics");
  const std::optional<double> followers =
      metrics ? JsonAccess::number(*metrics, "followers_count") : std::nullopt;
  if (const std::optional<int64_t> count = followers ? Numbers::toInt64(*followers) : std::nullopt) {
    detail.push_back(std::to_string(*count) + " followers");
  }
  StringMap meta;
  if (username) meta.emplace("username", *username);
  if (auto picture = JsonAccess::string(user, "profile_image_url");
      picture && picture->starts_with("https://")) {
    meta.emplace("iconUrl", *picture);
  }
  std::string detailText;
  for (const std::string& piece : detail) detailText += (detailText.empty() ? "" : ", ") + piece;
  return RemoteProject{.externalId = *id,
                       .name = JsonAccess::string(user, "name").value_or(username ? "@" + *username : ""),
                       .detail = detailText,
                       .meta = meta};
}

}  // namespace

const ProviderInfo& XConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

std::vector<std::string> XConnector::handles(const std::optional<std::string>& text) {
  static const std::vector<std::string> kPrefixes{"https://x.com/", "https://twitter.com/", "x.com/", "@"};
  std::vector<std::string> kept;
  for (const std::string& typed : Social::words(text)) {
    std::string word = typed;
    for (const std::string& prefix : kPrefixes) {
      if (HTTPAscii::lower(word).starts_with(prefix)) word.erase(0, prefix.size());
    }
    if (!isHandle(word)) throw MorviError(MorviError::Kind::invalid, typed + " is not an X handle.");
    const std::string lower = HTTPAscii::lower(word);
    if (std::ranges::none_of(kept, [&](const std::string& k) { return HTTPAscii::lower(k) == lower; })) {
      kept.push_back(word);
    }
  }
  if (kept.size() > kMaxHandles)
    throw MorviError(MorviError::Kind::invalid, "Track at most 25 handles in one source.");
  return kept;
}

Json XConnector::me(const std::string& token, const std::stop_token& stop) {
  const Json reply = get("/2/users/me", token, {{"user.fields", kUserFields}}, stop);
  const Json* data = JsonAccess::dict(reply, "data");
  if (data == nullptr) throw MorviError(MorviError::Kind::provider, "X sent an unexpected reply.");
  return *data;
}

std::vector<Json> XConnector::lookup(const std::string& token, const std::vector<std::string>& handles,
                                     const std::stop_token& stop) {
  return objects(
      get("/2/users/by", token, {{"usernames", joined(handles)}, {"user.fields", kUserFields}}, stop),
      "data");
}

StringMap XConnector::renew(const StringMap& secrets, double now) {
  if (!secrets.contains("refresh_token") || !secrets.contains("client_id")) {
    throw MorviError(MorviError::Kind::auth, "X needs a new token. Connect this source again.");
  }
  QueryItems form{{"grant_type", "refresh_token"}, {"refresh_token", secrets.at("refresh_token")}};
  StringMap headers;
  const std::string_view clientSecret = FormFields::entry(secrets, "client_secret");
  if (!clientSecret.empty()) {
    headers = basicAuth(secrets.at("client_id"), clientSecret);
  } else {
    form.emplace_back("client_id", secrets.at("client_id"));
  }
  const HTTPResponse reply = HTTP::send(
      {.method = "POST", .url = std::string(kBase) + "/2/oauth2/token", .headers = headers, .form = form});
  return Social::renewed(secrets, reply, XConnector::kName, now, XConnector::kTokenLifetime);
}

Social::Refresh XConnector::refresher(const FetchContext& ctx) {
  if (FormFields::entry(ctx.secrets, "refresh_token").empty() ||
      FormFields::entry(ctx.secrets, "client_id").empty()) {
    return {};
  }
  return renew;
}

Connected XConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste an X bearer token or user token.");
  if (std::ranges::any_of(token, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
      })) {
    throw MorviError(
        MorviError::Kind::invalid,
        "That does not look like one token. Paste the bearer token only, not the API key and secret.");
  }
  const auto typed = fields.find("handles");
  const std::vector<std::string> tracked =
      handles(typed == fields.end() ? std::nullopt : std::optional<std::string>(typed->second));
  const std::string refreshToken = FormFields::trimmed(fields, "refresh_token");
  const std::string clientId = FormFields::trimmed(fields, "client_id");
  if (!refreshToken.empty() && clientId.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "Add the OAuth 2 client ID that goes with the refresh token.");
  }

  std::vector<Json> accounts;
  if (!tracked.empty()) {
    accounts = lookup(token, tracked);
    std::vector<std::string> missing;
    for (const std::string& handle : tracked) {
      const bool found = std::ranges::any_of(accounts, [&](const Json& account) {
        const auto username = JsonAccess::string(account, "username");
        return username && HTTPAscii::lower(*username) == HTTPAscii::lower(handle);
      });
      if (!found) missing.push_back("@" + handle);
    }
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
      throw MorviError(MorviError::Kind::invalid, "X does not know " + names + ".");
    }
  } else {
    try {
      accounts = {me(token)};
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      throw MorviError(
          MorviError::Kind::auth,
          "X refused this token for its own account. An app's bearer token has no account: list the "
          "handles to track. A user token may have run out (they last two hours).");
    }
  }

  StringMap secrets{{"token", token}};
  if (!refreshToken.empty()) {
    secrets.emplace("refresh_token", refreshToken);
    secrets.emplace("client_id", clientId);
    secrets.emplace("client_secret", FormFields::trimmed(fields, "client_secret"));
  }
  std::string account;
  if (accounts.size() == 1) {
    account = "@" + JsonAccess::string(accounts.front(), "username").value_or("account");
  } else {
    account = "X (" + std::to_string(accounts.size()) + " accounts)";
  }
  const std::string note =
      !tracked.empty() || !refreshToken.empty()
          ? "Reading " + std::to_string(accounts.size()) + " account" + (accounts.size() == 1 ? "" : "s") +
                ". X bills each read from your credits."
          : "A user token stops working after about two hours. Add its refresh token and client "
            "ID to stay connected.";
  return {.account = account, .secrets = secrets, .meta = {{"handles", joined(tracked)}}, .note = note};
}

std::vector<Json> XConnector::users(const FetchContext& ctx, const std::string& token) {
  std::vector<std::string> tracked;
  const std::string_view stored = FormFields::entry(ctx.source.meta, "handles");
  for (size_t from = 0; from <= stored.size();) {
    const size_t comma = std::min(stored.find(',', from), stored.size());
    if (comma > from) tracked.emplace_back(stored.substr(from, comma - from));
    from = comma + 1;
  }
  if (tracked.empty()) return {me(token, ctx.stop)};
  const std::string key = "x:users:" + ctx.source.id;
  if (const std::optional<Json> entry = Social::cached(ctx, key, kUsersMaxAge)) {
    const Json* users = entry->contains("users") ? &entry->at("users") : nullptr;
    if (users && users->is_array() &&
        std::ranges::all_of(*users, [](const Json& u) { return u.is_object(); })) {
      return {users->begin(), users->end()};
    }
  }
  std::vector<Json> found = lookup(token, tracked, ctx.stop);
  Social::remember(ctx, key, {{"users", found}});
  return found;
}

std::vector<RemoteProject> XConnector::listProjects(const FetchContext& ctx) const {
  return Social::withToken<std::vector<RemoteProject>>(ctx, XConnector::kName, refresher(ctx),
                                                       [&](const std::string& token) {
                                                         std::vector<RemoteProject> projects;
                                                         for (const Json& user : users(ctx, token)) {
                                                           if (auto found = project(user))
                                                             projects.push_back(std::move(*found));
                                                         }
                                                         return projects;
                                                       });
}

std::optional<std::string> XConnector::dashboardURL(const ProjectRecord& project, const SourceRecord&) const {
  const std::string_view username = FormFields::entry(project.meta, "username");
  if (!username.empty()) return std::string(kWebsite) + "/" + HTTP::encode(username);
  return std::string(kWebsite) + "/i/user/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
