/*
 * Pins down the calculations behind store figures: naming countries, ranking a breakdown over a
 * window of days, and choosing one currency to show. The functions are called directly with small
 * maps, so no replies are scripted. The ranking tests share a fixture that fixes the time zone,
 * because day keys such as "2026-03-27" are local days.
 */
#include "connectors/stores/store_figures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/support/days.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

TEST(StoreFiguresTest, CountryNamesComeFromEnglishLocaleData) {
  EXPECT_EQ(countryName("de"), "Germany");
  EXPECT_EQ(countryName("US"), "United States");
  EXPECT_EQ(countryName("gb"), "United Kingdom");
  // A code without a known name comes back in upper case, and "de_AT" is not read as a locale with
  // a region.
  EXPECT_EQ(countryName("qq"), "QQ");
  EXPECT_EQ(countryName("xyz1"), "XYZ1");
  EXPECT_EQ(countryName("de_AT"), "DE_AT");
  EXPECT_EQ(countryName(""), "");
}

// Members initialise in declaration order: the guard must stay first so that `tz` and then `start`
// are worked out in Berlin time.
class TopRowsTest : public testing::Test {
 protected:
  test::TimeZoneGuard zone{"Europe/Berlin"};
  const TimeZone tz = Days::currentZone();
  const double start = *Days::date("2026-03-27", tz);  // the clocks change on the 29th
  static std::string plain(const std::string& key) { return key; }
};

TEST_F(TopRowsTest, SumsTheWindowAndKeepsTheLargestPositiveTotals) {
  DayBreakdown byDay;
  byDay["2026-03-26"] = {{"DE", 100}};  // before the window
  byDay["2026-03-27"] = {{"DE", 2}, {"FR", 5}, {"IT", 3}};
  byDay["2026-03-30"] = {{"DE", 3}, {"IT", -3}, {"ES", 0}};
  byDay["2026-03-31"] = {{"DE", 100}};  // after the window
  // Four days from the 27th end at midnight on the 31st. Adding 4 x 86400 seconds would give 01:00
  // on the 31st, because the 29th has 23 hours, and could let that day in. DE makes 2 + 3 = 5 and
  // ties with FR, so the label decides; IT cancels to 0 and is left out like ES.
  const auto rows = topRows(byDay, start, 4, plain);
  EXPECT_EQ(rows, (std::vector<Row>{{.label = "DE", .value = 5}, {.label = "FR", .value = 5}}));
  EXPECT_TRUE(topRows(byDay, start, 0, plain).empty());
}

TEST_F(TopRowsTest, KeepsTwelveRowsAndLabelsThem) {
  DayBreakdown byDay;
  // Keys AX to MX get the values 1 to 13, so the cap of twelve drops AX and BX, with 2, comes
  // last.
  for (int i = 0; i < 13; ++i) byDay["2026-03-28"][std::string(1, static_cast<char>('A' + i)) + "X"] = 1 + i;
  const auto rows = topRows(byDay, start, 2, [](const std::string& key) { return "<" + key + ">"; });
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front().label, "<MX>");
  EXPECT_EQ(rows.back().label, "<BX>");
}

TEST_F(TopRowsTest, LeavesOutTotalsThatLeaveADoublesRange) {
  const double huge = std::numeric_limits<double>::max();
  DayBreakdown byDay;
  // The two DE amounts add up to infinity, which would otherwise rank first.
  byDay["2026-03-27"] = {{"DE", huge}, {"FR", 1}};
  byDay["2026-03-28"] = {{"DE", huge}};
  EXPECT_EQ(topRows(byDay, start, 2, plain), (std::vector<Row>{{.label = "FR", .value = 1}}));
}

TEST(MainCurrencyTest, ChoosesByActiveDaysAndNamesTheOthers) {
  struct Case {
    std::map<std::string, DayMap> amounts;
    std::string currency;
    std::optional<std::string> note;
  };
  const DayMap three = {{"2026-01-01", 1}, {"2026-01-02", 1}, {"2026-01-03", 1}};
  // These amounts are larger but cover two days against three, and they sum to 0; the currency is
  // still named in the note, so days with an amount count, not totals.
  const DayMap large = {{"2026-01-01", 1000}, {"2026-01-02", -1000}};
  // Days of zero are not active: four of them neither beat three real days nor earn a mention in
  // the note.
  const DayMap zeros = {{"2026-01-01", 0}, {"2026-01-02", 0}, {"2026-01-03", 0}, {"2026-01-04", 0}};
  const std::vector<Case> cases = {
      {{}, "USD", std::nullopt},
      {{{"EUR", three}, {"USD", three}}, "USD", "Shown in USD only. Not included: EUR."},
      {{{"EUR", three}, {"GBP", three}}, "EUR", "Shown in EUR only. Not included: GBP."},
      {{{"EUR", three}, {"USD", large}, {"GBP", large}}, "EUR", "Shown in EUR only. Not included: GBP, USD."},
      {{{"EUR", three}, {"AAA", zeros}}, "EUR", std::nullopt},
      {{{"JPY", three}}, "JPY", std::nullopt},
  };
  for (const auto& c : cases) {
    const CurrencyChoice main = mainCurrency(c.amounts);
    EXPECT_EQ(main.currency, c.currency);
    EXPECT_EQ(main.note, c.note);
  }
}

}  // namespace
}  // namespace morvi
