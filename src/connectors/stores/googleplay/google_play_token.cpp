#include "connectors/stores/googleplay/google_play_token.h"

#include "core/model/morvi_error.h"
#include "core/support/der.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/jwt.h"
#include "core/support/numbers.h"
#include "core/support/pem.h"
#include "core/support/white_space.h"

namespace morvi::googleplay {

constexpr int64_t kAssertionLifetime = 3600;
// A held token is renewed this long before it runs out.
constexpr double kTokenMargin = 120;
constexpr double kDefaultTokenLifetime = 3600;

MorviError notAKeyFile() {
  return MorviError(MorviError::Kind::invalid, "Paste the whole JSON key file of a service account.");
}

MorviError unreadableKey() {
  return MorviError(MorviError::Kind::invalid, "The private key inside this JSON file could not be read.");
}

ServiceAccount serviceAccount(std::string_view text) {
  const auto json = JsonCodec::parse(WhiteSpace::trim(text));
  if (!json || !json->is_object()) throw notAKeyFile();
  const auto type = JsonAccess::string(*json, "type");
  if (type != "service_account") {
    throw MorviError(MorviError::Kind::invalid, "This is not a service account key. Keys of the type " +
                                                    type.value_or("unknown") +
                                                    " act as a person and are not accepted.");
  }
  const auto email = JsonAccess::string(*json, "client_email");
  const auto key = JsonAccess::string(*json, "private_key");
  if (!email || email->find('@') == std::string::npos || !key || key->empty()) throw notAKeyFile();
  return {.clientEmail = *email,
          .privateKey = *key,
          .privateKeyId = JsonAccess::string(*json, "private_key_id").value_or("")};
}

SigningKey rsaKey(std::string_view pem) {
  const auto block = pemBlock(pem);
  if (!block) throw unreadableKey();
  std::optional<std::string_view> pkcs1 = block->der;
  if (block->label != "RSA PRIVATE KEY") pkcs1 = pkcs8PrivateKey(block->der);
  if (!pkcs1) throw unreadableKey();
  auto key = SigningKey::rsa(*pkcs1);
  if (!key) throw unreadableKey();
  return std::move(*key);
}

std::string assertion(const ServiceAccount& account, double now) {
  const SigningKey key = rsaKey(account.privateKey);
  const int64_t iat = Numbers::toInt64(now).value_or(0);
  std::string scope;
  for (const char* each : kScopes) scope += (scope.empty() ? "" : " ") + std::string(each);
  const Json claims = {{"aud", kTokenEndpoint},
                       {"exp", iat + kAssertionLifetime},
                       {"iat", iat},
                       {"iss", account.clientEmail},
                       {"scope", scope}};
  try {
    return Jwt::sign(claims, key, Jwt::Algorithm::rs256, account.privateKeyId);
  } catch (const std::runtime_error&) {
    throw MorviError(MorviError::Kind::invalid,
                     "The private key inside this JSON file could not sign a request.");
  }
}

GoogleServiceTokens& GoogleServiceTokens::shared() {
  static GoogleServiceTokens tokens(systemClock());
  return tokens;
}

std::string GoogleServiceTokens::token(const ServiceAccount& account, std::stop_token stop) {
  const std::string key = account.cacheKey();
  {
    const std::lock_guard hold(lock_);
    const auto found = held_.find(key);
    if (found != held_.end() && found->second.expires > clock_() + kTokenMargin) return found->second.token;
  }
  const std::string jwt = assertion(account, clock_());
  const HTTPResponse response = HTTP::call(
      kTokenName,
      {.method = "POST",
       .url = kTokenEndpoint,
       .form = QueryItems{{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", jwt}},
       .stop = std::move(stop)});
  const Json reply = response.object();
  const auto token = JsonAccess::string(reply, "access_token");
  if (!token || token->empty()) {
    throw MorviError(MorviError::Kind::auth,
                     "Google did not issue an access token for this service account.");
  }
  const double lifetime = JsonAccess::number(reply, "expires_in").value_or(kDefaultTokenLifetime);
  const std::lock_guard hold(lock_);
  held_[key] = {.token = *token, .expires = clock_() + lifetime};
  return *token;
}

void GoogleServiceTokens::forget(const ServiceAccount& account) {
  const std::lock_guard hold(lock_);
  held_.erase(account.cacheKey());
}

}  // namespace morvi::googleplay
