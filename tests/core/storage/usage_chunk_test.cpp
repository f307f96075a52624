/*
 * Encodes usage rows with UsageChunk::encode, decodes them again and requires the same rows in the
 * same order, down to the bits of their numbers. A second test feeds decode truncated, extended
 * and arbitrary bytes and expects a DatabaseError instead of rows. The first test relies on
 * sameBits, because ordinary comparison would hide some changes to a double.
 */
#include "core/storage/usage_chunk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/storage/database.h"

namespace morvi {
namespace {

using Stored = Cache::StoredUsage;

// Compares the numbers bit for bit: -0 and 0 differ, as do two NaNs of other payloads.
bool sameBits(const std::vector<Stored>& a, const std::vector<Stored>& b) {
  // The loop indexes both vectors with one counter, so unequal lengths have to be ruled out first.
  if (a.size() != b.size()) return false;
  const auto bits = [](double value) { return std::bit_cast<uint64_t>(value); };
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.event.id != y.event.id || x.day != y.day || x.event.model != y.event.model ||
        x.event.project != y.event.project) {
      return false;
    }
    // The first element names std::pair so that the braces after it can take the same type.
    for (const auto& [p, q] : {std::pair{x.event.ts, y.event.ts}, {x.event.input, y.event.input},
                               {x.event.output, y.event.output}, {x.event.cacheRead, y.event.cacheRead},
                               {x.event.cacheWrite, y.event.cacheWrite}, {x.event.cost, y.event.cost}}) {
      if (bits(p) != bits(q)) return false;
    }
  }
  return true;
}

TEST(UsageChunkTest, EveryEventReadsBackAsStoredToTheLastBit) {
  constexpr double kLargestWhole = 4503599627370495.0;  // 2^52 - 1: the last one written as a varint
  // The numbers sit at the edges of what a double holds: kLargestWhole + 1 is exactly 2^52,
  // nextafter gives 1 + 2^-52, and the literal 9007199254740993.0 is itself rounded to 2^53 before
  // encoding.
  const std::vector<Stored> events{
      {{"rollout-2024-03-10-abc:1", 1710028800.25, "gpt-5-codex", "service", 37758, 865, 52140, 0, 0.062365},
       "2024-03-10"},
      // Ids sharing a prefix with the one before, longer and shorter, and one sharing nothing.
      {{"rollout-2024-03-10-abc:10", 1710028801, "gpt-5-codex", "service", 1, 2, 3, 4, 5}, "2024-03-10"},
      {{"rollout-2024-03-10-abc:2", -1.5, "gpt-5", "", 0, -0.0, kLargestWhole, kLargestWhole + 1, -0.0}, ""},
      {{"msg_01ÄÖ:req_é", 4e11, "", "プロジェクト", 0.5, 1e300, std::numeric_limits<double>::denorm_min(), -3,
        std::numeric_limits<double>::max()},
       "14645-01-01"},
      {{"", 0, "gpt-5-codex", "service", 9007199254740993.0, 1e15, 123456789, 0, 0}, "2024-03-11"},
      {{"rollout", std::nextafter(1.0, 2.0), "m", "service", 7, 7, 7, 7, 7}, "2024-03-10"},
  };
  EXPECT_TRUE(sameBits(UsageChunk::decode(UsageChunk::encode(events)), events));
  // No rows still need an encoding of their own, because the next test requires decode to refuse
  // zero bytes.
  EXPECT_TRUE(UsageChunk::decode(UsageChunk::encode({})).empty());
}

TEST(UsageChunkTest, BytesThatAreNotAWholeChunkAreDamage) {
  const std::string whole = UsageChunk::encode(
      {{{"a:1", 1, "m", "p", 1, 2, 3, 4, 0.5}, "2024-03-10"}, {{"a:2", 2, "m", "q", 1.5, 2, 3, 4, 0.5}, "2024-03-11"}});
  // Stops short of whole.size(), since only proper prefixes, the empty one included, count as cut.
  for (size_t length = 0; length < whole.size(); ++length) {
    const std::string cut = whole.substr(0, length);
    try {
      UsageChunk::decode(cut);
      // Reached only if decode returned normally from a prefix.
      ADD_FAILURE() << "read " << length << " bytes of " << whole.size();
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.isDamage()) << length;
    }
  }
  // One surplus byte after a good chunk must be refused too, so decode may not stop quietly once
  // the rows are read.
  for (const std::string& bad : {whole + "x", std::string("\x01\x01m\x01\x05", 5), std::string(12, '\xff')}) {
    EXPECT_THROW(UsageChunk::decode(bad), DatabaseError);
  }
}

}  // namespace
}  // namespace morvi
