#pragma once

// One currency per money figure: amounts are never converted, so a figure shows one currency and
// its note names the currencies left out.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvi {

// Amounts in major units by currency code, then by a key of the caller's: a day key for money
// that flows, "now" for a current value such as MRR.
using AmountMap = std::map<std::string, std::map<std::string, double>>;

struct CurrencyChoice {
  std::string currency;
  std::optional<std::string> note;

  bool operator==(const CurrencyChoice&) const = default;
};

// The currency with the most non-zero amounts (the one used most often, not the one with the most
// money); on a tie "USD", else the code first in ascending order; "USD" for an empty map. The note
// names every other currency with money.
CurrencyChoice mainCurrency(const AmountMap& amounts);

// "Shown in EUR only. Not included: GBP, USD." naming, upper-cased and in ascending order, every
// currency code of the map but the chosen one whose amounts are not all 0; none when there is none.
std::optional<std::string> leftOutNote(const AmountMap& amounts, const std::string& chosen);

// A currency code in capitals ("usd" -> "USD"), as answers carry it.
std::string upperCode(std::string_view code);

// The sum of the absolute amounts of one currency.
double volumeOf(const std::map<std::string, double>& amounts);

}  // namespace morvi
