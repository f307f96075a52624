#include "core/support/json_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace morvi {
namespace {

std::string nested(int depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonCodecTest, ParseAcceptsNestingUpToTheLimitAndRefusesOneLevelMore) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(JsonCodec::kMaxDepth), true},
      {nested(JsonCodec::kMaxDepth + 1), false},
      {nested(JsonCodec::kMaxDepth, "{\"a\":", "}"), true},
      {nested(JsonCodec::kMaxDepth + 1, "{\"a\":", "}"), false},
      // Arrays and objects mixed count together.
      {nested(JsonCodec::kMaxDepth / 2, "[{\"a\":", "}]", "[]"), false},
      // Brackets inside strings, escaped quotes included, are text, not nesting.
      {"[\"" + std::string(2000, '[') + "\\\"" + std::string(2000, '{') + "\"]", true},
      // Siblings do not add up: depth is what is open at once.
      {"[" + std::string(5000, ' ') +
           [] {
             std::string many;
             for (int i = 0; i < 2000; ++i) many += (i ? ",[[1]]" : "[[1]]");
             return many;
           }() +
           "]",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(JsonCodec::exceedsLimits(c.text), !c.accepted);
    EXPECT_EQ(JsonCodec::parse(c.text).has_value(), c.accepted);
  }
}

// What a text weighs parsed: containers, slots, members and texts, and the characters of a text
// only past those a text keeps in place.
TEST(JsonCodecTest, ATextThatWouldWeighTooMuchParsedIsRefusedBeforeAnythingIsBuilt) {
  const auto many = [](std::string_view item, size_t count) {
    std::string items = std::string(item) + ",";
    while (items.size() < (item.size() + 1) * count) items += items;
    items.resize((item.size() + 1) * count - 1);
    return "[" + items + "]";
  };
  const size_t limit = JsonCodec::kMaxWeight;
  const struct {
    const char* label;
    std::string text;
    bool refused;
  } cases[] = {
      {"empty objects", many("{}", limit / 4), true},
      {"empty arrays", many("[]", limit / 4), true},
      {"zeros", many("0", limit), true},
      {"zeros up to the limit", many("0", limit / 2 - 2), false},
      {"zeros one past the limit", many("0", limit / 2), true},
      {"empty texts", many(R"("")", limit / 4), true},
      {"long texts", many(std::string(40, 'x').insert(0, "\"") + "\"", limit / 6), true},
      {"members", many(R"({"a":1})", limit / 6), true},
      {"ordinary rows", many(R"({"date":"2026-12-01","visitors":1234,"pageviews":5678})", 200'000), false},
      {"separators inside a string", "[\"" + std::string(limit, ',') + "\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(JsonCodec::exceedsLimits(c.text), c.refused);
  }
}

TEST(JsonCodecTest, AHostileDepthIsRefusedWithoutOverflowingTheStack) {
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    const std::string text = nested(100000, open, close);
    EXPECT_FALSE(JsonCodec::parse(text).has_value());
  }
  // An accepted value may be copied and written freely.
  const auto deepest = JsonCodec::parse(nested(JsonCodec::kMaxDepth));
  ASSERT_TRUE(deepest.has_value());
  const Json copy = *deepest;
  EXPECT_EQ(JsonCodec::dumpCompact(copy), nested(JsonCodec::kMaxDepth));
}

}  // namespace
}  // namespace morvi
