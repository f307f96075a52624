#include "connectors/shared/currency_choice.h"

#include <cmath>
#include <set>

#include "core/model/currency_code.h"

namespace morvi {
namespace {

// A NaN is not zero either: an amount nobody could read still says the currency was used.
size_t activityOf(const std::map<std::string, double>& amounts) {
  size_t active = 0;
  for (const auto& [key, amount] : amounts) {
    if (!(amount == 0)) ++active;
  }
  return active;
}

}  // namespace

std::string upperCode(std::string_view code) {
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

double volumeOf(const std::map<std::string, double>& amounts) {
  double volume = 0;
  for (const auto& [key, amount] : amounts) volume += std::fabs(amount);
  return volume;
}

std::optional<std::string> leftOutNote(const AmountMap& amounts, const std::string& chosen) {
  std::set<std::string> leftOut;
  for (const auto& [currency, byKey] : amounts) {
    // A reply's text that is no currency code names no currency: it could run to any length.
    if (currency != chosen && isCurrencyCode(currency) && volumeOf(byKey) > 0) leftOut.insert(upperCode(currency));
  }
  if (leftOut.empty()) return std::nullopt;
  std::string note = "Shown in " + upperCode(chosen) + " only. Not included: ";
  bool first = true;
  for (const std::string& code : leftOut) {
    if (!first) note += ", ";
    note += code;
    first = false;
  }
  return note + ".";
}

CurrencyChoice mainCurrency(const AmountMap& amounts) {
  std::string best = "USD";
  size_t bestActivity = 0;
  bool any = false;
  for (const auto& [currency, byKey] : amounts) {
    const size_t activity = activityOf(byKey);
    if (!any || activity > bestActivity || (activity == bestActivity && currency == "USD")) {
      best = currency;
      bestActivity = activity;
      any = true;
    }
  }
  return {.currency = best, .note = leftOutNote(amounts, best)};
}

}  // namespace morvi
