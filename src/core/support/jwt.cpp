#include "core/support/jwt.h"

#include "core/support/crypto.h"

namespace morvi::Jwt {

std::string sign(const Json& claims, const SigningKey& key, Algorithm algorithm, const std::string& keyId) {
  Json header = {{"alg", algorithm == Algorithm::es256 ? "ES256" : "RS256"}, {"typ", "JWT"}};
  if (!keyId.empty()) header["kid"] = keyId;
  const std::string signingInput = Crypto::base64url(header.dump()) + "." + Crypto::base64url(claims.dump());
  const std::string signature =
      algorithm == Algorithm::es256 ? key.signES256(signingInput) : key.signRS256(signingInput);
  return signingInput + "." + Crypto::base64url(signature);
}

}  // namespace morvi::Jwt
