#include "connectors/ai/local/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace morvi::local_test {

// The search tests 16 places at a time and finishes the line's tail byte by byte: a needle is found
// wherever it sits, and a near miss is no match.
TEST(LogLineTest, ContainsFindsNeedlesAnywhere) {
  const std::string filler(70, 'x');
  for (size_t at = 0; at + 7 <= filler.size(); ++at) {
    SCOPED_TRACE(at);
    std::string line = filler;
    line.replace(at, 7, "\"usage\"");
    EXPECT_TRUE(LogLine::contains(line, "\"usage\""));
    EXPECT_TRUE(LogLine::containsAny(line, {"\"token_count\"", "\"usage\""}));
    EXPECT_FALSE(LogLine::contains(line, "\"assistant\""));
    line.replace(at, 7, "\"usagE\"");
    EXPECT_FALSE(LogLine::contains(line, "\"usage\""));
    line.replace(at, 7, "\"usa\"e");
    EXPECT_FALSE(LogLine::contains(line, "\"usage\""));
  }
  EXPECT_FALSE(LogLine::contains("", "\"usage\""));
  EXPECT_FALSE(LogLine::contains("\"usag", "\"usage\""));
  EXPECT_TRUE(LogLine::containsAny(std::string(40, 'y') + "\"session_meta\"" + std::string(40, 'y'),
                                   {"\"token_count\"", "\"turn_context\"", "\"session_meta\""}));
  EXPECT_TRUE(LogLine::containsAny("ab", {"b"}));  // too short for the wide search
}

TEST(LogLineTest, ProjectNameIsTheFolderName) {
  struct Case {
    const char* folder;
    const char* name;
  };
  for (const Case& c : {Case{"/home/ann/app", "app"}, Case{"/home/ann/app/", "app"}, Case{"app", "app"},
                        Case{"", "unknown"}, Case{"/", "/"}}) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(LogLine::projectName(c.folder), c.name);
  }
}

TEST(LogLineTest, CostAtTheRowsRatesWithCacheDefaults) {
  const ModelPrice defaults{"m", 3, 15};
  // 1000 × 3 + 100 × 15 + 10000 × 0.3 + 600 × 3.75 + 400 × 6
  EXPECT_NEAR(LogLine::estimatedCost(&defaults, 1000, 100, 10000, 600, 400), 12150 / 1e6, 1e-12);
  const ModelPrice explicitRates{"m", 3, 15, 0.5, 4, 7};
  EXPECT_NEAR(LogLine::estimatedCost(&explicitRates, 1000, 100, 10000, 600, 400), 14700 / 1e6, 1e-12);
  EXPECT_EQ(LogLine::estimatedCost(nullptr, 1000, 100, 10000, 600, 400), 0);
}

}  // namespace morvi::local_test
