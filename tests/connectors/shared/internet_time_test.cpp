#include "connectors/shared/internet_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvi {
namespace {

constexpr double kJuneNoon = 1749988800;  // 2025-06-15 12:00:00 UTC

TEST(InternetTimeTest, SecondsOfInternetDateTimes) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  for (const Case& c : {
           Case{"2025-06-15T12:00:00Z", kJuneNoon},
           Case{"2025-06-15T12:00:00.250Z", kJuneNoon + 0.25},
           Case{"2025-06-15T12:00:00.123456789Z", kJuneNoon + 0.123456789},
           Case{"2025-06-15T14:00:00+02:00", kJuneNoon},
           Case{"2025-06-15T07:30:00.5-04:30", kJuneNoon + 0.5},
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
    const auto ts = internetTime(c.text);
    ASSERT_EQ(ts.has_value(), c.expected.has_value());
    if (ts) {
      EXPECT_NEAR(*ts, *c.expected, 1e-6);
    }
  }
}

TEST(InternetTimeTest, InstantsAsTextInUTC) {
  EXPECT_EQ(internetTimeText(kJuneNoon), "2025-06-15T12:00:00Z");
  EXPECT_EQ(internetTimeText(kJuneNoon + 0.75), "2025-06-15T12:00:00Z");
  EXPECT_EQ(internetTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(internetTimeText(-1), "");
  EXPECT_EQ(internetTimeText(1e300), "");
}

TEST(InternetTimeTest, PaymentTimeStampsToTheMillisecond) {
  const auto whole = isoTime(std::string("2025-03-01T10:00:00Z"));
  const auto fine = isoTime(std::string("2025-03-01T10:00:00.123456789Z"));
  ASSERT_TRUE(whole && fine);
  EXPECT_EQ(*whole, 1740823200);
  EXPECT_NEAR(*fine - *whole, 0.123, 1e-6);
  EXPECT_LT(*fine - *whole, 0.1234);
  EXPECT_EQ(isoTime(std::nullopt), std::nullopt);
  EXPECT_EQ(isoTime(std::string("2025-03-01")), std::nullopt);
  EXPECT_EQ(isoTime(std::string("2025-03-01T10:00:00")), std::nullopt);
}

}  // namespace
}  // namespace morvi
