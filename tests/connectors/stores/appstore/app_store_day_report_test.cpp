#include "connectors/stores/appstore/app_store_day_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/morvi_error.h"

namespace morvi::appstore_test {

using AppDay = appstore::AppDay;
using DayReport = appstore::DayReport;

constexpr const char* kHeader =
    "Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\tDeveloper "
    "Proceeds\tBegin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\tApple "
    "Identifier\tCustomer Price\tPromo Code\tParent Identifier";

// A report row: sku, developer, product type, units, proceeds, country, currency, parent.
std::string row(const std::string& sku, const std::string& developer, const std::string& type,
                const std::string& units, const std::string& proceeds, const std::string& country,
                const std::string& currency, const std::string& parent = "") {
  return "APPLE\tUS\t" + sku + "\t" + developer + "\tTitle\t1.0\t" + type + "\t" + units + "\t" + proceeds +
         "\t01/02/2026\t01/02/2026\tUSD\t" + country + "\t" + currency + "\t123\t0.99\t\t" + parent;
}

std::string report(const std::vector<std::string>& rows, const std::string& header = kHeader) {
  std::string text = header + "\n";
  for (const auto& line : rows) text += line + "\n";
  return text;
}

TEST(AppStoreDayReportTest, CountsEachProductTypeWhereItBelongs) {
  const DayReport parsed = DayReport::parse(report({
      row("app", "Dev Co", "1F", "3", "1.5", "gb", "eur"),
      row("app", "Other Co", "7", "5", "0", "US", "USD"),
      row("app", "", "3", "2", "4", "US", "usd"),
      row("app", "", "1", "-1", "2", "GB", "EUR"),
      row("app", "", "1F", "2", "x", "FR", "EUR"),
      row("app", "", "1", "1", "", "", "EUR"),
      row("app", "", "1T", "units?", "9", "DE", "EUR"),
  }));
  ASSERT_EQ(parsed.apps.size(), 1u);
  const AppDay& app = parsed.apps.at("app");
  EXPECT_EQ(app.d, 3 - 1 + 2 + 1);
  EXPECT_EQ(app.u, 5);
  EXPECT_EQ(app.n, 3 - 1 + 2 + 1);
  EXPECT_EQ(app.c, (std::map<std::string, double>{{"GB", 2}, {"FR", 2}}));
  EXPECT_EQ(app.p, (std::map<std::string, double>{{"EUR", 4.5 - 2}, {"USD", 8}}));
  EXPECT_EQ(parsed.developer, "Dev Co");
}

TEST(AppStoreDayReportTest, AReportPastItsBoundsIsRefused) {
  // Generated reports of the documented columns, one row per index.
  const auto generated = [](size_t rows, const std::function<std::string(size_t)>& make) {
    std::string text = std::string(kHeader) + "\n";
    for (size_t i = 0; i < rows; ++i) text += make(i) + "\n";
    return text;
  };
  const auto code = [](size_t i) {
    std::string letters;
    for (int k = 0; k < 3; ++k, i /= 26) letters += static_cast<char>('A' + i % 26);
    return letters;
  };
  const std::string prefix = "A daily sales report of App Store Connect ";
  const std::string suffix = ", more than Morvilane reads.";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> refusal;
    size_t apps;
  };
  for (const Case& c : std::vector<Case>{
           {"20,000 apps",
            generated(
                20'000,
                [](size_t i) { return row("app" + std::to_string(i), "", "1", "1", "1", "US", "USD"); }),
            prefix + "names more than 2,000 apps" + suffix, 0},
           {"2,000 apps",
            generated(
                2'000,
                [](size_t i) { return row("app" + std::to_string(i), "", "1", "1", "1", "US", "USD"); }),
            std::nullopt, 2'000},
           {"301 countries",
            generated(301, [&](size_t i) { return row("app", "", "1", "1", "1", code(i), "USD"); }),
            prefix + "names more than 300 countries" + suffix, 0},
           {"300 countries over two apps",
            generated(
                600, [&](size_t i) { return row(i % 2 ? "a" : "b", "", "1", "1", "1", code(i / 2), "USD"); }),
            std::nullopt, 2},
           {"201 currencies",
            generated(201, [&](size_t i) { return row("app", "", "1", "1", "1", "US", code(i)); }),
            prefix + "names more than 200 currencies" + suffix, 0},
           {"a day too large to keep",
            generated(3,
                      [](size_t i) {
                        return row(std::string(400'000, static_cast<char>('a' + i)), "", "1", "1", "1", "US",
                                   "USD");
                      }),
            prefix + "is larger than Morvilane keeps for one day" + suffix, 0},
       }) {
    SCOPED_TRACE(c.name);
    if (c.refusal) {
      try {
        DayReport::parse(c.text);
        ADD_FAILURE() << "no refusal";
      } catch (const MorviError& error) {
        EXPECT_EQ(error.kind(), MorviError::Kind::provider);
        EXPECT_EQ(error.message(), *c.refusal);
      }
    } else {
      const DayReport parsed = DayReport::parse(c.text);
      EXPECT_EQ(parsed.apps.size(), c.apps);
      EXPECT_LE(parsed.encode().size(), DayReport::kMaxStored);
    }
  }
}

TEST(AppStoreDayReportTest, FilesInAppRowsUnderTheirParent) {
  const DayReport parsed = DayReport::parse(report({
      row("app", "", "1", "1", "1", "US", "USD", ""),
      row("coins", "", "IA1", "2", "3", "US", "USD", "app"),
      row("other", "", "1", "4", "0", "US", "USD"),
  }));
  EXPECT_EQ(parsed.apps.at("app").p, (std::map<std::string, double>{{"USD", 7}}));
  EXPECT_EQ(parsed.apps.at("app").n, 3);
  EXPECT_EQ(parsed.apps.at("other").d, 4);
  EXPECT_FALSE(parsed.apps.contains("coins"));
}

TEST(AppStoreDayReportTest, GivesAnEmptyReportWithoutAUsableHeader) {
  const std::string rows = "\n" + row("app", "Dev", "1", "1", "1", "US", "USD");
  const std::vector<std::string> texts = {
      "",
      std::string(kHeader),
      "SKU\tProduct Type Identifier\tDeveloper Proceeds\tCountry Code" + rows,
      "sku\tProduct Type Identifier\tUnits\tDeveloper Proceeds" + rows,
  };
  for (const auto& text : texts) EXPECT_EQ(DayReport::parse(text), DayReport{}) << text;
  const DayReport padded =
      DayReport::parse("  SKU \tProduct Type Identifier\tUnits\tDeveloper Proceeds\nx\t1\t2\t0\n");
  EXPECT_EQ(padded.apps.at("x").d, 2);
}

TEST(AppStoreDayReportTest, ReadsOptionalColumnsOnlyWhereARowReachesThem) {
  // The parent, currency and country columns lie beyond the end of the short rows.
  const std::string header =
      "SKU\tProduct Type Identifier\tUnits\tDeveloper Proceeds\tCountry Code\tCurrency of "
      "Proceeds\tDeveloper\tParent Identifier";
  const DayReport parsed =
      DayReport::parse(report({"a\t1\t2\t1.5", "a\t1\t1\t1\tDE", "b\t1", "\t1\t1\t1"}, header));
  EXPECT_EQ(parsed.apps.size(), 1u);
  EXPECT_EQ(parsed.apps.at("a").d, 3);
  EXPECT_EQ(parsed.apps.at("a").c, (std::map<std::string, double>{{"DE", 1}}));
  EXPECT_TRUE(parsed.apps.at("a").p.empty());
  EXPECT_FALSE(parsed.developer);
}

TEST(AppStoreDayReportTest, ReadsNoDeveloperFromTheProceedsColumn) {
  const DayReport parsed =
      DayReport::parse("SKU\tProduct Type Identifier\tUnits\tDeveloper Proceeds\nx\t1\t2\t0.5\n");
  EXPECT_FALSE(parsed.developer);
}

TEST(AppStoreDayReportTest, KeepsFiguresFiniteWhateverTheNumbers) {
  const DayReport parsed = DayReport::parse(report({
      row("app", "", "1", "1e308", "1e308", "US", "USD"),
      row("app", "", "1", "1e308", "1", "US", "USD"),
      row("app", "", "1", "inf", "1", "US", "USD"),
      row("app", "", "1", "nan", "1", "US", "USD"),
      row("app", "", "1", "1", "1e999", "US", "EUR"),
  }));
  const AppDay& app = parsed.apps.at("app");
  EXPECT_EQ(app.d, 1e308 + 1);
  EXPECT_EQ(app.p, (std::map<std::string, double>{{"USD", 1e308}}));
  const auto stored = DayReport::decode(parsed.encode());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, parsed);
}

TEST(AppStoreDayReportTest, ReadsBackOnlyCompleteStoredForms) {
  DayReport report;
  report.apps["app"] = {.d = 1, .u = 2, .n = 3, .p = {{"EUR", 1.5}}, .c = {{"DE", 1}}};
  EXPECT_EQ(DayReport::decode(report.encode()), report);
  report.developer = "Dev Co";
  EXPECT_EQ(DayReport::decode(report.encode()), report);
  EXPECT_EQ(DayReport::decode(R"({"apps":{}})"), DayReport{});
  const std::vector<std::string> broken = {
      R"({"apps":{"a":{"d":1,"u":2,"n":3,"p":{}}}})",
      R"({"apps":{"a":{"d":"1","u":2,"n":3,"p":{},"c":{}}}})",
      R"({"apps":{"a":{"d":1,"u":2,"n":3,"p":{"EUR":"x"},"c":{}}}})",
      R"({"apps":[]})",
      R"({"apps":{},"developer":7})",
      R"({})",
      "not json",
  };
  for (const auto& text : broken) EXPECT_FALSE(DayReport::decode(text)) << text;
}

}  // namespace morvi::appstore_test
