#include "connectors/shared/currency_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvi {
namespace {

std::map<std::string, double> onDays(int days, double amount) {
  std::map<std::string, double> byDay;
  for (int d = 1; d <= days; ++d) byDay["2026-05-0" + std::to_string(d)] = amount;
  return byDay;
}

TEST(CurrencyChoiceTest, TheCurrencyUsedMostOftenIsShown) {
  struct Case {
    const char* name;
    AmountMap amounts;
    CurrencyChoice expected;
  };
  for (const Case& c : std::vector<Case>{
           {"more days beat more money",
            {{"EUR", onDays(5, 10)}, {"USD", onDays(3, 1000)}},
            {"EUR", "Shown in EUR only. Not included: USD."}},
           {"a tie goes to USD whatever the volumes",
            {{"EUR", onDays(4, 900)}, {"USD", onDays(4, 1)}},
            {"USD", "Shown in USD only. Not included: EUR."}},
           {"a tie without USD goes to the first code",
            {{"GBP", onDays(2, 1)}, {"EUR", onDays(2, 5)}},
            {"EUR", "Shown in EUR only. Not included: GBP."}},
           {"a currency of zeros is neither chosen nor named",
            {{"AUD", onDays(6, 0)}, {"JPY", onDays(1, 300)}},
            {"JPY", std::nullopt}},
           {"refunds count as money",
            {{"EUR", onDays(3, 5)}, {"USD", {{"2026-05-01", -4}}}},
            {"EUR", "Shown in EUR only. Not included: USD."}},
           {"left out codes in ascending order",
            {{"USD", onDays(1, 1)}, {"EUR", onDays(3, 1)}, {"GBP", onDays(1, 1)}},
            {"EUR", "Shown in EUR only. Not included: GBP, USD."}},
           {"an empty map is USD", {}, {"USD", std::nullopt}},
           {"one current value a currency",
            {{"EUR", {{"now", 50}}}, {"USD", {{"now", 0}}}},
            {"EUR", std::nullopt}},
           {"a text that is no currency code is never named",
            {{"EUR", onDays(3, 5)}, {std::string(200'000, 'U'), onDays(1, 7)}, {"US", onDays(1, 2)}},
            {"EUR", std::nullopt}},
           {"codes are named beside one that is none",
            {{"EUR", onDays(3, 5)}, {"GBP", onDays(1, 7)}, {"€", onDays(1, 2)}},
            {"EUR", "Shown in EUR only. Not included: GBP."}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mainCurrency(c.amounts), c.expected);
  }
}

TEST(CurrencyChoiceTest, NotesNameCodesInCapitals) {
  const AmountMap amounts = {{"usd", {{"now", 9}}}, {"eur", {{"now", 12}}}, {"gbp", {{"now", -3}}}};
  EXPECT_EQ(leftOutNote(amounts, "usd"), "Shown in USD only. Not included: EUR, GBP.");
  EXPECT_EQ(leftOutNote({{"usd", {{"now", 9}}}}, "usd"), std::nullopt);
}

}  // namespace
}  // namespace morvi
