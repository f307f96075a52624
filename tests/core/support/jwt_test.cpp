#include "core/support/jwt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/crypto.h"
#include "core/support/der.h"
#include "core/support/pem.h"
#include "support/test_keys.h"

namespace morvi {
namespace {

// The bytes of a base64url segment without padding.
std::string segmentBytes(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return Crypto::base64Decode(text).value_or("(not base64url)");
}

SigningKey keyOf(const test::TestKey& key, Jwt::Algorithm algorithm) {
  const std::string der = pemBlock(key.pkcs8Pem())->der;
  return algorithm == Jwt::Algorithm::es256 ? *SigningKey::p256(der)
                                            : *SigningKey::rsa(*pkcs8PrivateKey(der));
}

TEST(JwtTest, HeaderNamesTheAlgorithmAndTheKeyOnlyWhenGivenAndTheSignatureVerifies) {
  struct Case {
    Jwt::Algorithm algorithm;
    std::string keyId;
    std::string header;
  };
  const std::vector<Case> cases = {
      {Jwt::Algorithm::es256, "KEY12345", R"({"alg":"ES256","kid":"KEY12345","typ":"JWT"})"},
      {Jwt::Algorithm::es256, "", R"({"alg":"ES256","typ":"JWT"})"},
      {Jwt::Algorithm::rs256, "kid-1", R"({"alg":"RS256","kid":"kid-1","typ":"JWT"})"},
  };
  const Json claims = {{"iss", "issuer"}, {"aud", "audience"}, {"iat", 1767225600}};
  for (const auto& c : cases) {
    const test::TestKey& testKey = c.algorithm == Jwt::Algorithm::es256 ? test::p256Key() : test::rsaKey();
    const std::string token = Jwt::sign(claims, keyOf(testKey, c.algorithm), c.algorithm, c.keyId);
    const size_t first = token.find('.');
    const size_t second = token.find('.', first + 1);
    EXPECT_EQ(segmentBytes(token.substr(0, first)), c.header);
    EXPECT_EQ(segmentBytes(token.substr(first + 1, second - first - 1)),
              R"({"aud":"audience","iat":1767225600,"iss":"issuer"})");
    const std::string signature = segmentBytes(token.substr(second + 1));
    EXPECT_TRUE(c.algorithm == Jwt::Algorithm::es256
                    ? testKey.verifiesES256(token.substr(0, second), signature)
                    : testKey.verifiesRS256(token.substr(0, second), signature))
        << c.header;
  }
}

}  // namespace
}  // namespace morvi
