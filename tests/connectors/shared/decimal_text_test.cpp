#include "connectors/shared/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvi {
namespace {

TEST(DecimalTextTest, ShortestTextWithAFractionAndBack) {
  EXPECT_EQ(decimalText(100), "100.0");
  EXPECT_EQ(decimalText(99.982), "99.982");
  EXPECT_EQ(decimalText(1700000000.25), "1700000000.25");
  EXPECT_EQ(decimalText(-3), "-3.0");
  EXPECT_EQ(decimalText(std::nan("")), std::nullopt);
  EXPECT_EQ(decimalText(std::numeric_limits<double>::infinity()), std::nullopt);
  for (double value : {0.1, 1e21, 1e-300, 1778400000.123}) {
    EXPECT_EQ(decimalValue(*decimalText(value)), value);
  }
}

TEST(DecimalTextTest, ReadsOnlyAWholeFiniteNumber) {
  EXPECT_EQ(decimalValue("12.5"), 12.5);
  EXPECT_EQ(decimalValue(std::nullopt), std::nullopt);
  for (const char* text : {"", " 12", "12 ", "12abc", "nan", "inf", "1e999"}) {
    EXPECT_EQ(decimalValue(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace morvi
