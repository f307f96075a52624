#include "desktop/headline_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "desktop/menu_bar_controller.h"

namespace morvi {
namespace {

struct FormatCase {
  double value;
  MetricUnit unit;
  std::optional<std::string> currency;
  std::string expected;
};

TEST(HeadlineFormatTest, FormatsEachUnitInAnEnglishLocale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      {9'999, MetricUnit::count, std::nullopt, "9,999"},
      {10'000, MetricUnit::count, std::nullopt, "10.0K"},
      {12'345, MetricUnit::count, std::nullopt, "12.3K"},
      {1'234'567, MetricUnit::count, std::nullopt, "1.2M"},
      {-12'345, MetricUnit::count, std::nullopt, "-12.3K"},
      {999'999, MetricUnit::count, std::nullopt, "1000.0K"},
      {2.5, MetricUnit::count, std::nullopt, "2"},  // half to even
      {3.5, MetricUnit::count, std::nullopt, "4"},
      {12'345, MetricUnit::tokens, std::nullopt, "12.3K"},
      {2'500'000, MetricUnit::tokens, std::nullopt, "2.5M"},
      {999.5, MetricUnit::currency, "EUR", "\u20ac999.50"},
      {1'234.5, MetricUnit::currency, "EUR", "\u20ac1,234"},
      {1'235.5, MetricUnit::currency, "EUR", "\u20ac1,236"},
      {12.5, MetricUnit::currency, std::nullopt, "$12.50"},
      {12.5, MetricUnit::currency, "eur", "\u20ac12.50"},
      {12.345, MetricUnit::percent, std::nullopt, "12.3%"},
      {3, MetricUnit::position, std::nullopt, "3.0"},
      {59.9, MetricUnit::duration, std::nullopt, "59s"},
      {60, MetricUnit::duration, std::nullopt, "1m 0s"},
      {3'725, MetricUnit::duration, std::nullopt, "62m 5s"},
      {-30, MetricUnit::duration, std::nullopt, "-30s"},
      // Nothing sound to show: the figure stays empty rather than failing.
      {nan, MetricUnit::count, std::nullopt, ""},
      {inf, MetricUnit::percent, std::nullopt, ""},
      {-inf, MetricUnit::currency, "USD", ""},
      {nan, MetricUnit::duration, std::nullopt, ""},
      {1e19, MetricUnit::duration, std::nullopt, ""},
      {12, MetricUnit::currency, "EURO", ""},
      {12, MetricUnit::currency, "E1", ""},
      {12, MetricUnit::currency, "", ""},
      {12, MetricUnit::currency, "\u20ac", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + c.currency.value_or("-"));
    EXPECT_EQ(HeadlineFormat::format(c.value, c.unit, c.currency, "en-US"), c.expected);
  }
}

TEST(HeadlineFormatTest, FollowsTheLocaleForItsOwnFormsOnly) {
  // The locale's separators and currency apply to the formatter's forms; the fixed forms keep a
  // point whatever the locale.
  EXPECT_EQ(HeadlineFormat::format(9'999, MetricUnit::count, std::nullopt, "de-DE"), "9.999");
  EXPECT_EQ(HeadlineFormat::format(12.5, MetricUnit::currency, std::nullopt, "de-DE"), "12,50\u00a0\u20ac");
  EXPECT_EQ(HeadlineFormat::format(12'345, MetricUnit::count, std::nullopt, "de-DE"), "12.3K");
  EXPECT_EQ(HeadlineFormat::format(12.345, MetricUnit::percent, std::nullopt, "de-DE"), "12.3%");
  // A locale without a currency of its own falls back to dollars.
  EXPECT_EQ(HeadlineFormat::format(12.5, MetricUnit::currency, std::nullopt, "en"), "$12.50");
}

TEST(HeadlineFormatTest, TheStatusItemFormatUsesTheProcessLocale) {
  EXPECT_EQ(MenuBarController::format(12'345, MetricUnit::count, std::nullopt), "12.3K");
  EXPECT_EQ(MenuBarController::format(std::nan(""), MetricUnit::count, std::nullopt), "");
  EXPECT_EQ(MenuBarController::format(1, MetricUnit::currency, "DOLLARS"), "");
}

}  // namespace
}  // namespace morvi
