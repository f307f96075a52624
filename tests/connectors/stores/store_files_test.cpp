/*
 * Covers the steps that turn a downloaded report into fields: recognising gzip, unpacking it under
 * a size limit, decoding the bytes to UTF-8, and splitting lines and CSV fields. Each step is
 * tested by itself with literal input or with bytes compressed on the spot. Unpacking is strict
 * and throws on bad input, whereas decoding never throws here and answers with repaired or empty
 * text.
 */
#include "connectors/stores/store_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/store_test_bytes.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using test::deflated;
using test::thrownError;

// Corrupt input and an exceeded limit must look the same to a caller: a provider error with one
// fixed message and no retry time.
void expectUnpackFailure(const std::string& bytes, size_t limit = 1 << 20) {
  const MorviError error = thrownError([&] { StoreFiles::gunzip(bytes, limit); });
  EXPECT_EQ(error.kind(), MorviError::Kind::provider);
  EXPECT_EQ(error.message(), "The report could not be unpacked.");
  EXPECT_FALSE(error.retryAfter());
}

TEST(StoreFilesTest, GzipIsRecognisedByItsMagicAndAtLeastThreeBytes) {
  EXPECT_FALSE(StoreFiles::isGzip("\x1f\x8b"));
  EXPECT_TRUE(StoreFiles::isGzip("\x1f\x8b\x08"));
  EXPECT_FALSE(StoreFiles::isGzip("abc"));
  EXPECT_FALSE(StoreFiles::isGzip(""));
}

TEST(StoreFilesTest, GunzipJoinsConcatenatedMembers) {
  EXPECT_EQ(StoreFiles::gunzip(deflated("first\n") + deflated("second\n"), 1000), "first\nsecond\n");
  // Empty input is not a failure, even under a limit of 0.
  EXPECT_EQ(StoreFiles::gunzip("", 0), "");
}

TEST(StoreFilesTest, GunzipRefusesWhatIsNotCompleteGzip) {
  const std::string member = deflated("hello report");
  expectUnpackFailure(member + "junk");
  // A gzip member ends in eight bytes of checksum and length. Cutting five leaves the compressed
  // data whole but the trailer short, which must still be refused.
  expectUnpackFailure(member.substr(0, member.size() - 5));
  // A zlib stream and raw deflate hold the same text, but without the gzip header they are
  // rejected.
  expectUnpackFailure(deflated("hello report", 15));
  expectUnpackFailure(deflated("hello report", -15));
  expectUnpackFailure("\x1f\x8b\x08 plainly not deflate data");
}

TEST(StoreFilesTest, GunzipAllowsExactlyTheLimit) {
  EXPECT_EQ(StoreFiles::gunzip(deflated(std::string(100, 'x')), 100).size(), 100u);
  // One byte over the limit fails outright; the text is not cut to fit.
  expectUnpackFailure(deflated(std::string(101, 'x')), 100);
}

TEST(StoreFilesTest, GunzipStopsABombWithinOneStepOfTheLimit) {
  // 16 MB of zeros packs into about 16 kB; a limit of 1 MB must stop it long before the end.
  expectUnpackFailure(deflated(std::string(16 << 20, '\0')), 1 << 20);
}

TEST(StoreFilesTest, TextDecodesUtf16ByMarkOrZeroByteAndRepairsUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Lengths are passed explicitly because a zero byte would otherwise end the literal. Without a
  // mark, a zero second byte means little-endian UTF-16, but a zero first byte is kept as it
  // stands. An odd length gives no text, a cut UTF-8 sequence becomes U+FFFD, and the pair D83D
  // DE00 joins into U+1F600.
  const std::vector<Case> cases = {
      {std::string("\xff\xfe"
                   "a\0b\0",
                   6),
       "ab"},
      {std::string("\xfe\xff\0a\0b", 6), "ab"},
      {std::string("a\0b\0", 4), "ab"},
      {std::string("\0a", 2), std::string("\0a", 2)},
      {"\xc3", "\xEF\xBF\xBD"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
      {"x", "x"},
      // A lone surrogate is not UTF-16: no text rather than a guess.
      {std::string("\xff\xfe\x00\xd8", 4), ""},
      {std::string("a\0b", 3), ""},
      {std::string("\xff\xfe"
                   "\x3d\xd8\x00\xde",
                   6),
       "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreFiles::text(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(StoreFilesTest, CsvFieldsFollowQuotes) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  // Quotes switch comma splitting off and on even in the middle of a field, so a"b,c"d is one
  // field. An unclosed quote runs to the end of the line, spaces are kept, and an empty line still
  // has one empty field.
  const std::vector<Case> cases = {
      {R"(a,"b,c",d)", {"a", "b,c", "d"}},
      {R"("x""y")", {"x\"y"}},
      {"", {""}},
      {"a,b,", {"a", "b", ""}},
      {R"(a"b,c"d,e)", {"ab,cd", "e"}},
      {R"("open,to the end)", {"open,to the end"}},
      {" a , b ", {" a ", " b "}},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreFiles::csvFields(c.line), c.fields) << c.line;
}

TEST(StoreFilesTest, LinesBreakAtEveryKindOfLineEnd) {
  using Lines = std::vector<std::string_view>;
  // Empty lines are dropped, so a CRLF pair cannot produce an extra one, while spaces within a
  // line survive.
  EXPECT_EQ(StoreFiles::lines("a\r\n\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(StoreFiles::lines("a\rb\nc\r\nd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(StoreFiles::lines(" a \n\n"), (Lines{" a "}));
  EXPECT_EQ(StoreFiles::lines(""), Lines{});
}

}  // namespace
}  // namespace morvi
