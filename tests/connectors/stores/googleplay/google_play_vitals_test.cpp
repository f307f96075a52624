/*
 * Checks how daily metric rows are read from the Play reporting host, with scripted HTTP replies
 * in place of the service. A read first GETs the metric set for its freshness entries, which can
 * pull the end of the asked range back, then POSTs to the ":query" path and follows page tokens. A
 * test therefore queues the freshness reply before the query reply, calls read(), and compares
 * both the returned rows and the recorded requests. The civil-date test calls the date helpers
 * directly and needs no replies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_fixture.h"

namespace morvi::googleplay_test {

constexpr const char* kCrashSet = "/v1beta1/apps/com.example.app/crashRateMetricSet";

// The period decides whether an entry matters to a read: a DAILY date can move the end of the
// range, an HOURLY one is passed over.
Json freshness(const std::string& period, int year, int month, int day) {
  return {{"aggregationPeriod", period},
          {"latestEndTime",
           {{"year", year}, {"month", month}, {"day", day}, {"timeZone", {{"id", "America/Los_Angeles"}}}}}};
}

// A null `dimensions` leaves the key out of the row instead of sending null, so such rows exercise
// the absent-key path.
Json row(int day, Json metrics, Json dimensions = nullptr) {
  Json out = {{"startTime", {{"year", 2026}, {"month", 4}, {"day", day}}}, {"metrics", std::move(metrics)}};
  if (!dimensions.is_null()) out["dimensions"] = std::move(dimensions);
  return out;
}

// The value is Json so that a test can send a decimal as text ("0.01") or as a number; the reader
// has to take both.
Json decimal(const std::string& name, Json value) {
  return {{"metric", name}, {"decimalValue", {{"value", std::move(value)}}}};
}

class GooglePlayVitalsTest : public GooglePlayTest {
 protected:
  std::vector<googleplay::VitalsRow> read(const std::string& from = "2026-04-01",
                                          const std::string& to = "2026-04-11") {
    return googleplay::vitals("crashRateMetricSet", kPackage, account(), {"crashRate", "distinctUsers"},
                              {"countryCode"}, from, to);
  }
  void fresh(Json freshnesses) {
    fake().reply("GET", kReportingHost, kCrashSet,
                 FakeReply::json({{"freshnessInfo", {{"freshnesses", freshnesses}}}}));
  }
  // Matching the ":query" path leaves the token and freshness requests out of the count.
  static std::vector<RecordedRequest> queries() {
    return sentTo(kReportingHost, std::string(kCrashSet) + ":query");
  }
};

TEST(GooglePlayCivilDateTest, WritesAndReadsCivilDates) {
  EXPECT_EQ(googleplay::civil("2024-03-07"),
            (Json{{"year", 2024}, {"month", 3}, {"day", 7}, {"timeZone", {{"id", "America/Los_Angeles"}}}}));
  // A part that is absent becomes 0 rather than an error, so "2024-3" has day 0.
  EXPECT_EQ(googleplay::civil("2024-3"),
            (Json{{"year", 2024}, {"month", 3}, {"day", 0}, {"timeZone", {{"id", "America/Los_Angeles"}}}}));
  EXPECT_EQ(googleplay::civil(""),
            (Json{{"year", 0}, {"month", 0}, {"day", 0}, {"timeZone", {{"id", "America/Los_Angeles"}}}}));
  // A year with too many digits for an integer reads as 0, neither clamped nor thrown.
  EXPECT_EQ(googleplay::civil("99999999999999999999-x-7")["year"], 0);

  const auto day = [](Json object) { return googleplay::dayString(&object); };
  // Numeric text, integers and whole doubles are all accepted, and month and day are padded to two
  // digits.
  EXPECT_EQ(day({{"year", "2024"}, {"month", 5}, {"day", 9.0}}), "2024-05-09");
  EXPECT_FALSE(day({{"year", 0}, {"month", 5}, {"day", 9}}));
  EXPECT_FALSE(day({{"year", 2024}, {"month", 5}}));
  EXPECT_FALSE(day({{"year", 1e300}, {"month", 5}, {"day", 9}}));
  EXPECT_FALSE(day({{"year", "nan"}, {"month", 5}, {"day", 9}}));
  // Half of 2^63 is 4611686018427387904: 19 digits plus the six characters of "-05-09" give 25.
  // Such a year still fits a 64-bit integer, while 1e300 above does not and yields no day.
  EXPECT_EQ(day({{"year", 9223372036854775807.0 / 2}, {"month", 5}, {"day", 9}})->size(), 25u);
  EXPECT_FALSE(googleplay::dayString(nullptr));
}

TEST_F(GooglePlayVitalsTest, QueriesUpToTheNewestFinishedDayAndReadsRows) {
  // The end becomes 9 April: the hourly entry is later but does not count, and the other daily one
  // is older.
  fresh({freshness("HOURLY", 2026, 4, 10), freshness("DAILY", 2026, 4, 9), freshness("DAILY", 2026, 4, 2)});
  // The metric without a decimalValue is skipped, the second crashRate of row 2 replaces the first
  // (0.02 over 0.5), and row 3 stays although it has no metrics. The last row has year 0, hence no
  // valid day, and is dropped, which leaves three.
  fake().reply(
      "POST", kReportingHost, std::string(kCrashSet) + ":query",
      FakeReply::json(
          {{"rows",
            {row(1, {decimal("crashRate", "0.01"), decimal("distinctUsers", 1000), {{"metric", "x"}}},
                 {{{"dimension", "countryCode"}, {"stringValue", "DE"}}}),
             row(2, {decimal("crashRate", 0.5), decimal("crashRate", "0.02")},
                 {{{"dimension", "reportType"}, {"int64Value", "3"}}}),
             row(3, Json::array()),
             {{"startTime", {{"year", 0}, {"month", 4}, {"day", 4}}}}}}}));
  const auto rows = read();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].day, "2026-04-01");
  EXPECT_EQ(rows[0].label, "DE");
  EXPECT_EQ(rows[0].values, (std::map<std::string, double>{{"crashRate", 0.01}, {"distinctUsers", 1000}}));
  EXPECT_EQ(rows[1].label, "3");
  EXPECT_EQ(rows[1].values, (std::map<std::string, double>{{"crashRate", 0.02}}));
  EXPECT_EQ(rows[2].label, "");
  const auto sent = queries();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].json(), (Json{{"timelineSpec",
                                   {{"aggregationPeriod", "DAILY"},
                                    {"startTime", googleplay::civil("2026-04-01")},
                                    {"endTime", googleplay::civil("2026-04-09")}}},
                                  {"metrics", {"crashRate", "distinctUsers"}},
                                  {"pageSize", 10000},
                                  {"dimensions", {"countryCode"}}}));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.test");
}

TEST_F(GooglePlayVitalsTest, KeepsTheEndWhenTheFreshnessSaysLaterOrNothing) {
  for (const Json& freshnesses : {Json::array({freshness("DAILY", 2026, 5, 1)}),
                                  Json::array({freshness("HOURLY", 2026, 4, 2)}), Json::array()}) {
    // The reset makes each case count its own requests, and the token reply has to be registered
    // again for the read to get past sign-in.
    fake().reset();
    fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
    fresh(freshnesses);
    fake().reply("POST", kReportingHost, std::string(kCrashSet) + ":query", FakeReply::json(Json::object()));
    EXPECT_TRUE(read().empty());
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_EQ(queries()[0].json()["timelineSpec"]["endTime"], googleplay::civil("2026-04-11"));
  }
}

TEST_F(GooglePlayVitalsTest, AsksNothingWhenNoFinishedDayIsWanted) {
  // The newest finished day equals the first day asked, which leaves an empty range, so no query
  // is sent.
  fresh({freshness("DAILY", 2026, 4, 1)});
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(queries().empty());
}

TEST_F(GooglePlayVitalsTest, ReadsFivePagesAtMost) {
  fresh(Json::array());
  // Every answer announces another page, so the cap alone ends the reading. `answered` starts at
  // 0: the first reply hands out "next1", and the fifth request carries "next4".
  fake().replyEachPage("POST", kReportingHost, std::string(kCrashSet) + ":query", [](int answered) {
    return FakeReply::json({{"rows", {row(1, {decimal("crashRate", 1)})}},
                            {"nextPageToken", "next" + std::to_string(answered + 1)}});
  });
  EXPECT_EQ(read().size(), 5u);
  const auto sent = queries();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_FALSE(sent[0].json().contains("pageToken"));
  EXPECT_EQ(sent[4].json()["pageToken"], "next4");
}

TEST_F(GooglePlayVitalsTest, FailsOnRepliesThatAreNotObjects) {
  fake().reply("GET", kReportingHost, kCrashSet, FakeReply::text("<html>"));
  EXPECT_EQ(thrownError([&] { read(); }).message(), "The provider sent a reply that is not JSON.");
  fake().reply("GET", kReportingHost, kCrashSet, FakeReply::json(Json::array()));
  EXPECT_EQ(thrownError([&] { read(); }).message(), "The provider sent an unexpected reply.");
  // A valid freshness reply lets this read get as far as the query, whose bare number must fail
  // like the array above.
  fresh(Json::array());
  fake().reply("POST", kReportingHost, std::string(kCrashSet) + ":query", FakeReply::json(7));
  EXPECT_EQ(thrownError([&] { read(); }).message(), "The provider sent an unexpected reply.");
}

}  // namespace morvi::googleplay_test
