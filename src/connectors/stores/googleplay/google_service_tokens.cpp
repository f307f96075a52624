#include "connectors/stores/googleplay/google_service_tokens.h"

#include "connectors/stores/googleplay/google_play_api.h"
#include "connectors/stores/googleplay/google_play_connector.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

constexpr double kMargin = 120;
constexpr double kDefaultLifetime = 3600;

}  // namespace

GoogleServiceTokens& GoogleServiceTokens::shared() {
  static GoogleServiceTokens tokens(systemClock());
  return tokens;
}

std::string GoogleServiceTokens::token(const GooglePlayServiceAccount& account, std::stop_token stop) {
  const std::string key = account.cacheKey();
  {
    const std::lock_guard hold(lock_);
    const auto found = held_.find(key);
    if (found != held_.end() && found->second.expires > clock_() + kMargin) return found->second.token;
  }
  const std::string jwt = GooglePlayConnector::assertion(account, clock_());
  const HTTPResponse response = HTTP::call(
      GooglePlayAPI::kTokenName,
      {.method = "POST",
       .url = GooglePlayAPI::kTokenEndpoint,
       .form = QueryItems{{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", jwt}},
       .stop = std::move(stop)});
  const Json reply = response.object();
  const auto token = JsonAccess::string(reply, "access_token");
  if (!token || token->empty()) {
    throw MorviError(MorviError::Kind::auth,
                     "Google did not issue an access token for this service account.");
  }
  const double lifetime = JsonAccess::number(reply, "expires_in").value_or(kDefaultLifetime);
  const std::lock_guard hold(lock_);
  held_[key] = {.token = *token, .expires = clock_() + lifetime};
  return *token;
}

void GoogleServiceTokens::forget(const GooglePlayServiceAccount& account) {
  const std::lock_guard hold(lock_);
  held_.erase(account.cacheKey());
}

}  // namespace morvi
