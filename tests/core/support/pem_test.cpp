#include "core/support/pem.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/crypto.h"
#include "support/test_keys.h"

namespace morvi {
namespace {

std::string escapedLineBreaks(std::string text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

TEST(PemBlockTest, ReadsArmourEscapedLineBreaksAndBareBase64Alike) {
  const std::string pem = test::p256Key().pkcs8Pem();
  const auto block = pemBlock(pem);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->label, "PRIVATE KEY");
  EXPECT_FALSE(block->der.empty());

  const auto escaped = pemBlock(escapedLineBreaks(pem));
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->der, block->der);

  const auto bare = pemBlock(Crypto::base64(block->der));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->label, "");
  EXPECT_EQ(bare->der, block->der);

  const auto unending = pemBlock("-----BEGIN PRIVATE KEY-----\n" + Crypto::base64(block->der) + "\n");
  ASSERT_TRUE(unending);
  EXPECT_EQ(unending->der, block->der);
}

TEST(PemBlockTest, GivesNothingForArmourAloneOrStrayCharacters) {
  EXPECT_FALSE(pemBlock("-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----"));
  EXPECT_FALSE(pemBlock(""));
  EXPECT_FALSE(pemBlock(" \n\t"));
  EXPECT_FALSE(pemBlock("-----BEGIN PRIVATE KEY-----\nQUJD*RA==\n-----END PRIVATE KEY-----"));
  EXPECT_FALSE(
      pemBlock("QUJD"
               "RA="));
}

TEST(PemBlockTest, DropsUnicodeWhiteSpaceInsideTheBody) {
  const auto block = pemBlock("QUJD\xC2\xA0RA==\r\n");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->der, "ABCD");
}

TEST(PemBlockTest, ArmourKeepsTheBodyOnOneLine) {
  const std::string der(100, '\x01');
  const std::string armoured = pemArmour("PRIVATE KEY", der);
  EXPECT_EQ(armoured, "-----BEGIN PRIVATE KEY-----\n" + Crypto::base64(der) + "\n-----END PRIVATE KEY-----");
  EXPECT_EQ(pemBlock(armoured)->der, der);
}

}  // namespace
}  // namespace morvi
