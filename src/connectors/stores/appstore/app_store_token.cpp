#include "connectors/stores/appstore/app_store_connector.h"
#include "core/engine/clock.h"
#include "core/support/crypto.h"
#include "core/support/numbers.h"
#include "core/support/pem.h"

namespace morvi {
namespace {

constexpr double kLifetime = 900;

MorviError notAKey() {
  return MorviError(
      MorviError::Kind::invalid,
      "That does not look like a .p8 private key. Paste the whole file, including the BEGIN and "
      "END lines.");
}

std::string segment(const Json& object) {
  return Crypto::base64url(object.dump());
}

}  // namespace

SigningKey AppStoreConnector::signingKey(const std::string& p8) {
  const auto block = pemBlock(p8);
  if (!block) throw notAKey();
  auto key = SigningKey::p256(block->der);
  if (!key) throw notAKey();
  return std::move(*key);
}

std::string AppStoreConnector::jwt(const std::string& issuer, const std::string& keyId, const std::string& p8,
                                   double now, double lifetime) {
  const SigningKey key = signingKey(p8);
  const int64_t iat = Numbers::toInt64(now).value_or(0);
  const int64_t exp = iat + Numbers::toInt64(lifetime).value_or(0);
  const std::string header = segment({{"alg", "ES256"}, {"kid", keyId}, {"typ", "JWT"}});
  const std::string claims =
      segment({{"aud", "appstoreconnect-v1"}, {"exp", exp}, {"iat", iat}, {"iss", issuer}});
  const std::string signingInput = header + "." + claims;
  return signingInput + "." + Crypto::base64url(key.signES256(signingInput));
}

std::string AppStoreConnector::token(const FetchContext& ctx) {
  const auto p8 = ctx.secrets.find("p8");
  const auto issuer = ctx.source.meta.find("issuer");
  const auto keyId = ctx.source.meta.find("keyId");
  if (p8 == ctx.secrets.end() || issuer == ctx.source.meta.end() || keyId == ctx.source.meta.end()) {
    throw MorviError(MorviError::Kind::auth, "The App Store Connect key is missing.");
  }
  return jwt(issuer->second, keyId->second, p8->second, systemClock()(), kLifetime);
}

}  // namespace morvi
