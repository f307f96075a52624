#include "connectors/shared/minor_units.h"

#include <gtest/gtest.h>

namespace morvi {
namespace {

TEST(MinorUnitsTest, ZeroDecimalCurrenciesKeepTheirAmounts) {
  for (const char* code : {"bif", "clp", "djf", "gnf", "jpy", "kmf", "krw", "mga", "pyg", "rwf", "ugx", "vnd",
                           "vuv", "xaf", "xof", "xpf", "JPY", "Krw"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(zeroDecimal(code));
    EXPECT_EQ(majorUnits(1234, code), 1234);
  }
}

TEST(MinorUnitsTest, OtherCurrenciesAreInHundredths) {
  for (const char* code : {"usd", "EUR", "gbp", "bhd", "isk", "", "jp", "jpyy"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(zeroDecimal(code));
    EXPECT_EQ(majorUnits(1234, code), 12.34);
  }
}

}  // namespace
}  // namespace morvi
