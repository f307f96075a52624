#pragma once

// Signed JSON Web Tokens in the compact form services take as a bearer or as an assertion.

#include <string>

#include "core/support/json_codec.h"
#include "core/support/signing_key.h"

namespace morvi::Jwt {

enum class Algorithm { es256, rs256 };

// header.claims.signature, each base64url without padding: the header {"alg","kid","typ":"JWT"}
// ("kid" left out when keyId is empty) and the claims as compact JSON with sorted keys. Throws as
// SigningKey's signing does.
std::string sign(const Json& claims, const SigningKey& key, Algorithm algorithm, const std::string& keyId);

}  // namespace morvi::Jwt
