#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/appstore/app_store_fixture.h"
#include "connectors/stores/store_test_bytes.h"
#include "core/support/crypto.h"
#include "core/support/json_codec.h"
#include "core/support/pem.h"
#include "support/test_keys.h"
#include "support/thrown_error.h"

namespace morvi::appstore_test {

constexpr const char* kAppStoreNotAKey =
    "That does not look like a .p8 private key. Paste the whole file, including the BEGIN and END lines.";

struct Token {
  std::string header;
  std::string claims;
  std::string signature;
};

Token split(const std::string& token) {
  const size_t first = token.find('.');
  const size_t second = token.find('.', first + 1);
  return {token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1)};
}

bool verifies(const test::TestKey& key, const std::string& token) {
  const Token parts = split(token);
  return key.verifiesES256(parts.header + "." + parts.claims, fromBase64url(parts.signature));
}

std::string escapedLineBreaks(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

TEST(AppStoreTokenTest, HeaderAndClaimsAreCompactSortedAndCutToWholeSeconds) {
  const std::string token =
      appstore::jwt(kIssuer, "2X9R4HXF34", test::p256Key().pkcs8Pem(), 1'767'225'600.75, 900);
  const Token parts = split(token);
  EXPECT_EQ(fromBase64url(parts.header), R"({"alg":"ES256","kid":"2X9R4HXF34","typ":"JWT"})");
  EXPECT_EQ(fromBase64url(parts.claims),
            R"({"aud":"appstoreconnect-v1","exp":1767226500,"iat":1767225600,"iss":")" +
                std::string(kIssuer) + R"("})");
  EXPECT_EQ(parts.signature.size(), 86u);
  EXPECT_TRUE(verifies(test::p256Key(), token));
  EXPECT_FALSE(verifies(test::TestKey::ec("P-256"), token));
}

TEST(AppStoreTokenTest, EveryOneOfAThousandSignaturesIsRawAndVerifies) {
  const std::string pem = test::p256Key().pkcs8Pem();
  const SigningKey key = appstore::signingKey(pem);
  for (int i = 0; i < 1000; ++i) {
    const std::string message = "header.claims" + std::to_string(i);
    const std::string raw = key.signES256(message);
    ASSERT_EQ(Crypto::base64url(raw).size(), 86u) << i;
    ASSERT_TRUE(test::p256Key().verifiesES256(message, raw)) << i;
  }
}

TEST(AppStoreTokenTest, AcceptsTheKeyInEveryPastedForm) {
  const std::string pem = test::p256Key().pkcs8Pem();
  const std::vector<std::string> forms = {
      pem,
      escapedLineBreaks(pem),
      Crypto::base64(pemBlock(pem)->der),
      "  \n" + pem + "\n\n ",
  };
  for (const auto& form : forms) {
    EXPECT_TRUE(verifies(test::p256Key(), appstore::jwt(kIssuer, "KEY12345", form, 1e9, 900)));
  }
}

TEST(AppStoreTokenTest, RefusesWhatIsNoPkcs8P256Key) {
  const std::string pem = test::p256Key().pkcs8Pem();
  std::string stray = pem;
  stray[40] = '*';
  const std::vector<std::string> texts = {
      "",
      stray,
      "-----BEGIN PRIVATE KEY-----\nQUJDRA==\n-----END PRIVATE KEY-----",
      test::p256Key().traditionalPem(),
      test::TestKey::ec("P-384").pkcs8Pem(),
      test::TestKey::rsa().pkcs8Pem(),
  };
  for (const auto& text : texts) {
    const MorviError error = thrownError([&] { appstore::jwt(kIssuer, "KEY12345", text, 1e9, 900); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), kAppStoreNotAKey);
  }
}

TEST(AppStoreTokenTest, TokenNeedsTheKeyTheIssuerAndTheKeyId) {
  FetchContext ctx;
  ctx.secrets = {{"p8", test::p256Key().pkcs8Pem()}};
  ctx.source.meta = {{"issuer", kIssuer}, {"keyId", "KEY12345"}};
  EXPECT_TRUE(verifies(test::p256Key(), appstore::token(ctx)));
  const auto claims = JsonCodec::parse(fromBase64url(split(appstore::token(ctx)).claims));
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["exp"].get<int64_t>() - (*claims)["iat"].get<int64_t>(), 900);

  for (const char* missing : {"p8", "issuer", "keyId"}) {
    FetchContext lacking = ctx;
    lacking.secrets.erase(missing);
    lacking.source.meta.erase(missing);
    const MorviError error = thrownError([&] { appstore::token(lacking); });
    EXPECT_EQ(error.kind(), MorviError::Kind::auth);
    EXPECT_EQ(error.message(), "The App Store Connect key is missing.");
  }
}

}  // namespace morvi::appstore_test
