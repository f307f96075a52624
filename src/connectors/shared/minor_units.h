#pragma once

// Payment services send amounts in a currency's minor unit (cents, fils); figures are shown in its
// major unit (dollars, dinars). How many digits the minor unit has follows ISO 4217, except where a
// service documents that it counts a currency otherwise.

#include <string_view>

namespace morvi {

// Whose count of minor units an amount follows.
enum class MinorUnits {
  // ISO 4217's own: Paddle gives each currency's `decimal_places`, which are these.
  iso4217,
  // Stripe's currency reference: Icelandic krónur and Ugandan shillings in hundredths though
  // neither has a minor unit any more (its special cases keep them two-decimal for backwards
  // compatibility, 500 for 5), Malagasy ariary whole; forints and New Taiwan dollars in hundredths
  // as ISO 4217 counts them, payouts included. Dodo Payments, Polar and Lemon Squeezy give amounts
  // in "the smallest currency unit" without a table of their own and are read the same way (Polar
  // and Lemon Squeezy take their payments through Stripe).
  stripe,
  // Gumroad's currency list: yen and dong whole, every other currency, the won included, in
  // hundredths.
  gumroad,
};

// The digits of a currency's minor unit (ISO 4217 code, any ASCII case) as `convention` counts
// them: 0 for the yen, 2 for the dollar, 3 for the Kuwaiti dinar; 2 for a code it does not know.
int minorUnitDigits(std::string_view currency, MinorUnits convention);

// An amount in minor units as major units: 25000 fils are 25 Kuwaiti dinars, 1050 cents 10.50 dollars.
double majorUnits(double minorAmount, std::string_view currency, MinorUnits convention);

}  // namespace morvi
