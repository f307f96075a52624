/*
 * Checks hashing, the two base64 alphabets and random index selection against fixed answers or
 * bounds. Encoding and decoding share one table of pairs, so a mistake made the same way in both
 * directions would still show against the expected text.
 */
#include "core/support/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace morvi {
namespace {

TEST(Crypto, Sha256OfKnownTexts) {
  // Writes the high four bits before the low four, so byte 0xe3 becomes "e3".
  const auto hex = [](const std::array<unsigned char, 32>& digest) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
    return text;
  };
  EXPECT_EQ(hex(Crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(Crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, Base64RoundTripsAndDecodesStrictly) {
  // Lengths of one, two and three bytes cover both paddings and none. The explicit length 3 keeps
  // the final zero byte, which a plain C string would drop.
  for (const auto& [bytes, text] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"key:", "a2V5Og=="},
           {std::string("\xff\xfe\x00", 3), "//4A"}}) {
    EXPECT_EQ(Crypto::base64(bytes), text);
    EXPECT_EQ(Crypto::base64Decode(text), bytes);
  }
  // In turn: padding too short, one digit carrying only 6 bits, data after padding, a line break,
  // and a sign from the URL alphabet.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v"}) {
    EXPECT_FALSE(Crypto::base64Decode(bad)) << bad;
  }
}

TEST(Crypto, Base64urlSwapsTheTwoSignsAndDropsPadding) {
  // These 24 bits split into 62, 63, 62, 63, the two values whose signs differ between the
  // alphabets.
  EXPECT_EQ(Crypto::base64url(std::string("\xfb\xff\xbf", 3)), "-_-_");
  EXPECT_EQ(Crypto::base64url("f"), "Zg");
  EXPECT_EQ(Crypto::base64url("fo"), "Zm8");
  EXPECT_EQ(Crypto::base64url(""), "");
}

TEST(Crypto, UniformIndexStaysBelowItsBoundAndReachesEveryIndex) {
  std::set<size_t> seen;
  // With uniform draws, the chance that 2000 of them miss one of 36 indexes is about 1 in 10^22,
  // so the size check below does not fail by luck in practice.
  for (int i = 0; i < 2000; ++i) {
    const size_t index = Crypto::uniformIndex(36);
    ASSERT_LT(index, 36u);
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), 36u);
  EXPECT_EQ(Crypto::uniformIndex(1), 0u);
}

}  // namespace
}  // namespace morvi
