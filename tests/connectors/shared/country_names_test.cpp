#include "connectors/shared/country_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvi {
namespace {

TEST(CountryNamesTest, RegionCodesGetTheLocaleDatasEnglishNames) {
  const struct {
    const char* code;
    std::optional<std::string> name;
  } cases[] = {
      {"DE", "Germany"},
      {"US", "United States"},
      {"CI", "Côte d’Ivoire"},
      {"TR", "Turkey"},
      {"EU", "European Union"},
      {"419", "Latin America"},
      // Codes the locale data has no name for, and texts that are no region code.
      {"QQ", std::nullopt},
      {"998", std::nullopt},
      {"de", std::nullopt},
      {"DEU", std::nullopt},
      {"D1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CountryNames::english(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace morvi
