#include "app/args_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvi {
namespace {

const Json kArgs = Json::parse(R"({
  "text": "hello", "number": 7.9, "negative": -7.9, "whole": 12, "huge": 1e300, "big": 18446744073709551615,
  "yes": true, "null": null, "list": [1, 2], "object": {"a": "x", "b": "y"}, "mixed": {"a": "x", "b": 1}
})");

TEST(ArgsReader, TextReadsOnlyStrings) {
  EXPECT_EQ(Args::text(kArgs, "text"), "hello");
  for (const char* key : {"number", "yes", "null", "list", "object", "missing"}) {
    EXPECT_EQ(Args::text(kArgs, key), "") << key;
    EXPECT_EQ(Args::optionalText(kArgs, key), std::nullopt) << key;
  }
  EXPECT_EQ(Args::optionalText(kArgs, "text"), "hello");
}

TEST(ArgsReader, NumbersAndBooleansFallBackUnlessTheTypeMatches) {
  EXPECT_DOUBLE_EQ(Args::number(kArgs, "number", 0), 7.9);
  EXPECT_DOUBLE_EQ(Args::number(kArgs, "whole", 0), 12);
  EXPECT_DOUBLE_EQ(Args::number(kArgs, "text", 3), 3);
  EXPECT_DOUBLE_EQ(Args::number(kArgs, "yes", 3), 3);
  EXPECT_EQ(Args::optionalNumber(kArgs, "null"), std::nullopt);

  // Fractions are cut towards zero; beyond the 64-bit range counts as missing.
  EXPECT_EQ(Args::integer(kArgs, "number", 0), 7);
  EXPECT_EQ(Args::integer(kArgs, "negative", 0), -7);
  EXPECT_EQ(Args::integer(kArgs, "whole", 0), 12);
  EXPECT_EQ(Args::optionalInteger(kArgs, "huge"), std::nullopt);
  EXPECT_EQ(Args::optionalInteger(kArgs, "big"), std::nullopt);
  EXPECT_EQ(Args::integer(kArgs, "text", 5), 5);

  EXPECT_TRUE(Args::boolean(kArgs, "yes", false));
  EXPECT_TRUE(Args::boolean(kArgs, "number", true));
  EXPECT_FALSE(Args::boolean(kArgs, "missing", false));
}

TEST(ArgsReader, ContainersFallBackToEmptyOnes) {
  EXPECT_EQ(Args::array(kArgs, "list"), Json::array({1, 2}));
  EXPECT_EQ(Args::array(kArgs, "object"), Json::array());
  EXPECT_EQ(Args::object(kArgs, "object"), kArgs["object"]);
  EXPECT_EQ(Args::object(kArgs, "list"), Json::object());
  EXPECT_EQ(Args::texts(kArgs, "object"), (StringMap{{"a", "x"}, {"b", "y"}}));
  EXPECT_TRUE(Args::texts(kArgs, "mixed").empty());
  // Arguments that are not an object at all read as empty.
  EXPECT_EQ(Args::text(Json::array({"text"}), "text"), "");
  EXPECT_EQ(Args::integer(Json(3), "x", 9), 9);
}

}  // namespace
}  // namespace morvi
