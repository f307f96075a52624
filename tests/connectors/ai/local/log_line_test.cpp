#include "connectors/ai/local/log_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvi {
namespace {

constexpr double kNoon = 1749988800;  // 2025-06-15 12:00:00 UTC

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

TEST(LogLineTest, TimestampsOfInternetTime) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  for (const Case& c : {
           Case{"2025-06-15T12:00:00Z", kNoon},
           Case{"2025-06-15T12:00:00.250Z", kNoon + 0.25},
           Case{"2025-06-15T12:00:00.123456789Z", kNoon + 0.123456789},
           Case{"2025-06-15T14:00:00+02:00", kNoon},
           Case{"2025-06-15T07:30:00.5-04:30", kNoon + 0.5},
           Case{"2024-02-29T00:00:00Z", 1709164800},
           Case{"", std::nullopt},
           Case{"2025-06-15", std::nullopt},
           Case{"2025-06-15T12:00:00", std::nullopt},
           Case{"2025-06-15 12:00:00Z", std::nullopt},
           Case{"2025-02-30T00:00:00Z", std::nullopt},
           Case{"2025-06-15T24:00:00Z", std::nullopt},
           Case{"2025-06-15T12:00:00.Z", std::nullopt},
           Case{"2025-06-15T12:00:00Z ", std::nullopt},
           Case{"2025-06-15T12:00:00+0200", std::nullopt},
           Case{"1749988800", std::nullopt},
           // Only the years 1970 to 9999, in UTC.
           Case{"1970-01-01T00:00:00Z", 0},
           Case{"1969-12-31T23:59:59Z", std::nullopt},
           Case{"1970-01-01T00:59:59+01:00", std::nullopt},
           Case{"0000-01-01T00:00:00Z", std::nullopt},
           Case{"9999-12-31T23:59:59Z", 253402300799},
           Case{"9999-12-31T23:00:00-01:00", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    const auto ts = LogLine::timestamp(c.text);
    ASSERT_EQ(ts.has_value(), c.expected.has_value());
    if (ts) {
      EXPECT_NEAR(*ts, *c.expected, 1e-6);
    }
  }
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

}  // namespace
}  // namespace morvi
