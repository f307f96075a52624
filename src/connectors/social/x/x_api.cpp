#include "connectors/social/x/x_api.h"

#include <algorithm>

#include "connectors/shared/basic_auth.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/social_words.h"
#include "connectors/social/social_cache.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::x {

constexpr size_t kMaxHandles = 25;
constexpr size_t kMaxHandleLength = 15;
constexpr double kUsersMaxAge = 600;
constexpr const char* kUserFields = "public_metrics,profile_image_url";

bool isHandle(std::string_view word) {
  return !word.empty() && word.size() <= kMaxHandleLength && std::ranges::all_of(word, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Json get(const std::string& path, const std::string& token, const QueryItems& query,
         const std::stop_token& stop) {
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + path,
                        .headers = bearerAuth(token),
                        .query = query,
                        .stop = stop});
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

std::vector<std::string> handles(const std::optional<std::string>& text) {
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

Json me(const std::string& token, const std::stop_token& stop) {
  const Json reply = get("/2/users/me", token, {{"user.fields", kUserFields}}, stop);
  const Json* data = JsonAccess::dict(reply, "data");
  if (data == nullptr) throw MorviError(MorviError::Kind::provider, "X sent an unexpected reply.");
  return *data;
}

std::vector<Json> lookup(const std::string& token, const std::vector<std::string>& handles,
                         const std::stop_token& stop) {
  return objects(
      get("/2/users/by", token, {{"usernames", joined(handles)}, {"user.fields", kUserFields}}, stop),
      "data");
}

StringMap renew(const StringMap& secrets, double now) {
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
  return Social::renewed(secrets, reply, kName, now, kTokenLifetime);
}

Social::Refresh refresher(const FetchContext& ctx) {
  if (FormFields::entry(ctx.secrets, "refresh_token").empty() ||
      FormFields::entry(ctx.secrets, "client_id").empty()) {
    return {};
  }
  return renew;
}

std::vector<Json> users(const FetchContext& ctx, const std::string& token) {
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

}  // namespace morvi::x
