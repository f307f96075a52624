#include "connectors/stores/appstore/app_store_token.h"

#include "core/engine/clock.h"
#include "core/support/jwt.h"
#include "core/support/numbers.h"
#include "core/support/pem.h"

namespace morvi::appstore {

constexpr double kTokenLifetime = 900;

MorviError notAKey() {
  return MorviError(
      MorviError::Kind::invalid,
      "That does not look like a .p8 private key. Paste the whole file, including the BEGIN and "
      "END lines.");
}

SigningKey signingKey(const std::string& p8) {
  const auto block = pemBlock(p8);
  if (!block) throw notAKey();
  auto key = SigningKey::p256(block->der);
  if (!key) throw notAKey();
  return std::move(*key);
}

std::string jwt(const std::string& issuer, const std::string& keyId, const std::string& p8, double now,
                double lifetime) {
  const SigningKey key = signingKey(p8);
  const int64_t iat = Numbers::toInt64(now).value_or(0);
  const int64_t exp = iat + Numbers::toInt64(lifetime).value_or(0);
  const Json claims = {{"aud", "appstoreconnect-v1"}, {"exp", exp}, {"iat", iat}, {"iss", issuer}};
  return Jwt::sign(claims, key, Jwt::Algorithm::es256, keyId);
}

std::string token(const FetchContext& ctx) {
  const auto p8 = ctx.secrets.find("p8");
  const auto issuer = ctx.source.meta.find("issuer");
  const auto keyId = ctx.source.meta.find("keyId");
  if (p8 == ctx.secrets.end() || issuer == ctx.source.meta.end() || keyId == ctx.source.meta.end()) {
    throw MorviError(MorviError::Kind::auth, "The App Store Connect key is missing.");
  }
  return jwt(issuer->second, keyId->second, p8->second, systemClock()(), kTokenLifetime);
}

}  // namespace morvi::appstore
