#include "connectors/ops/ops_kit.h"

#include <gtest/gtest.h>

#include "connectors/shared/top_rows.h"
#include "support/test_calendar.h"
#include "support/test_environment.h"

namespace morvi::ops_kit_test {

using namespace morvi::test;

constexpr const char* kCloud = "https://cloud.example";

TEST(OpsKitTest, HttpsBaseTakesOnlyAnHttpsAddressWithAHost) {
  struct Case {
    std::optional<std::string_view> typed;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, kCloud},
      {"", kCloud},
      {" \t\n ", kCloud},
      {" https://Sentry.Acme.io:8443/base//\n", "https://Sentry.Acme.io:8443/base"},
      {"https://sentry.acme.io///", "https://sentry.acme.io"},
      {"http://sentry.acme.io", kCloud},
      {"HTTPS://sentry.acme.io", kCloud},
      {"sentry.acme.io", kCloud},
      {"https://", kCloud},
      {"https:///path", kCloud},
      {"https://sentry acme.io", kCloud},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OpsKit::httpsBase(c.typed, kCloud), c.expected) << c.typed.value_or("(none)");
}

TEST(OpsKitTest, WindowsFollowUtcDaysWhateverTheLocalZone) {
  TimeZoneGuard tokyo("Asia/Tokyo");
  // 00:30 in Tokyo on day T + 1 is still day T in UTC.
  const double now = utcCalendar().day(0) + 15.5 * 3600;
  struct Case {
    std::string range;
    DayWindow expected;
  };
  const Case cases[] = {
      {"today", {utcCalendar().day(0), utcCalendar().day(1), utcCalendar().day(-1), utcCalendar().day(0), 1}},
      {"yesterday",
       {utcCalendar().day(-1), utcCalendar().day(0), utcCalendar().day(-2), utcCalendar().day(-1), 1}},
      {"7d", {utcCalendar().day(-6), utcCalendar().day(1), utcCalendar().day(-13), utcCalendar().day(-6), 7}},
      {"90d",
       {utcCalendar().day(-89), utcCalendar().day(1), utcCalendar().day(-179), utcCalendar().day(-89), 90}},
      {"fortnight",
       {utcCalendar().day(-6), utcCalendar().day(1), utcCalendar().day(-13), utcCalendar().day(-6), 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(OpsKit::win(c.range, now), c.expected) << c.range;
}

// The rule the ops lists rank by: rows above 0 only, equal values by label.
TEST(OpsKitTest, RankedRowsBreakTiesByLabel) {
  const std::vector<Row> rows{{"b", 5}, {"z", 9}, {"a", 5}, {"none", 0}, {"minus", -1}, {"c", 5}};
  EXPECT_EQ(topRows(rows, {.cap = 3, .positiveOnly = true}),
            (std::vector<Row>{{"z", 9}, {"a", 5}, {"b", 5}}));
  EXPECT_EQ(topRows(rows, {.cap = 12, .positiveOnly = true}).size(), 4u);
}

TEST(OpsKitTest, ObjectsAreTakenOnlyFromAnArrayOfObjects) {
  EXPECT_EQ(OpsKit::objects(Json::parse(R"([{"a":1},{"b":2}])")).size(), 2u);
  EXPECT_TRUE(OpsKit::objects(Json::parse(R"([{"a":1},3])")).empty());
  EXPECT_TRUE(OpsKit::objects(Json::parse(R"({"a":1})")).empty());
  EXPECT_TRUE(OpsKit::objects(Json::parse("[]")).empty());
}

}  // namespace morvi::ops_kit_test
