#include "connectors/shared/minor_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvi {
namespace {

struct MinorUnitCase {
  const char* currency;
  MinorUnits convention;
  double minor;
  double major;
};

// ISO 4217's minor units, and what each service documents otherwise: Stripe's currency reference
// (https://docs.stripe.com/currencies: zero-decimal list; three-decimal BHD, JOD, KWD, OMR, TND;
// special cases: "to charge 5 ISK, provide an amount value of 500", the same for UGX though it is
// listed zero-decimal, HUF and TWD charged with two decimals and paid out in hundredths, "pay out
// TWD 800 by submitting 80000") and Gumroad's currency list (yen and dong whole).
TEST(MinorUnitsTest, EachCurrencyCountsItsOwnMinorUnit) {
  const std::vector<MinorUnitCase> cases = {
      {"usd", MinorUnits::stripe, 1050, 10.5},
      {"EUR", MinorUnits::iso4217, 1234, 12.34},
      {"jpy", MinorUnits::stripe, 1050, 1050},
      {"Krw", MinorUnits::iso4217, 1050, 1050},
      {"kwd", MinorUnits::stripe, 25000, 25},
      {"bhd", MinorUnits::stripe, 1230, 1.23},
      {"JOD", MinorUnits::iso4217, 5120, 5.12},
      {"omr", MinorUnits::stripe, 10, 0.01},
      {"tnd", MinorUnits::stripe, 3000, 3},
      {"iqd", MinorUnits::iso4217, 30000, 30},
      {"lyd", MinorUnits::stripe, 30000, 30},
      {"clf", MinorUnits::iso4217, 12345, 1.2345},
      {"isk", MinorUnits::stripe, 500, 5},
      {"isk", MinorUnits::iso4217, 500, 500},
      {"huf", MinorUnits::stripe, 1045, 10.45},
      {"huf", MinorUnits::stripe, 1000, 10},
      {"twd", MinorUnits::stripe, 80000, 800},
      {"ugx", MinorUnits::stripe, 500, 5},
      {"UGX", MinorUnits::stripe, 5000000, 50000},
      {"ugx", MinorUnits::iso4217, 500, 500},
      {"mga", MinorUnits::stripe, 4500, 4500},
      {"mga", MinorUnits::iso4217, 4500, 45},
      {"jpy", MinorUnits::gumroad, 99, 99},
      {"vnd", MinorUnits::gumroad, 25618, 25618},
      {"krw", MinorUnits::gumroad, 111000, 1110},
      {"idr", MinorUnits::gumroad, 1743007, 17430.07},
      {"", MinorUnits::stripe, 1234, 12.34},
      {"jpyy", MinorUnits::stripe, 1234, 12.34},
  };
  for (const MinorUnitCase& c : cases) {
    SCOPED_TRACE(std::string(c.currency) + " " + std::to_string(static_cast<int>(c.convention)));
    EXPECT_DOUBLE_EQ(majorUnits(c.minor, c.currency, c.convention), c.major);
  }
}

}  // namespace
}  // namespace morvi
