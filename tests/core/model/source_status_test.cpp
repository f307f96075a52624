/*
 * Pins the JSON form and the comparison of two small records, one for the state of a source and
 * one for a usage limit. Encoded values are compared as exact text, so key order and number
 * formatting are part of what the tests hold fixed. Decoding is checked too: a full record
 * survives the round trip, null counts as absent for optional members, and wrong types raise
 * DecodeError.
 */
#include "core/model/source_status.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/model/limit_window.h"

namespace morvi {
namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SourceStatus, EncodesPresentFieldsInFixedOrder) {
  struct Case {
    SourceStatus status;
    const char* json;
  };
  // A field is left out when it has no value, and also when it holds NaN or infinity, which JSON
  // cannot express. Zero is an ordinary value, so an interval of 0 is still written as 0.0.
  for (const auto& c : {
           Case{{"pending"}, R"({"state":"pending"})"},
           Case{{"limited", "Slow down.", 100, 200, 300.5, 900},
                R"({"state":"limited","message":"Slow down.","lastFetch":100.0,"nextFetch":200.0,)"
                R"("limitedUntil":300.5,"interval":900.0})"},
           Case{{"paused", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
                R"({"state":"paused","interval":0.0})"},
           Case{{"ok", std::nullopt, kQuietNaN, std::numeric_limits<double>::infinity(), std::nullopt, 60},
                R"({"state":"ok","interval":60.0})"},
       }) {
    EXPECT_EQ(c.status.toJson().dump(), c.json);
  }
}

TEST(SourceStatus, DecodesStrictly) {
  const SourceStatus full{"error", "Bad key.", 1, 2.5, std::nullopt, 600};
  EXPECT_EQ(SourceStatus::fromJson(Json::parse(full.toJson().dump())), full);
  EXPECT_EQ(SourceStatus::fromJson(Json::parse(
                R"({"state":"ok","message":null,"lastFetch":null,"nextFetch":null,"limitedUntil":null,)"
                R"("interval":null,"other":true})")),
            SourceStatus{"ok"});
  // Only the state is required. An optional member may be null or missing, but a value of the
  // wrong type is refused rather than dropped or converted, so "1" does not pass for a number.
  for (const char* bad : {R"({})", R"({"state":null})", R"({"state":"ok","lastFetch":"1"})",
                          R"({"state":"ok","message":1})", R"({"state":"ok","interval":true})", R"("ok")"}) {
    EXPECT_THROW(SourceStatus::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

TEST(SourceStatus, EqualityIsFieldByField) {
  const SourceStatus status{"ok", std::nullopt, 10, 20, std::nullopt, 60};
  auto later = status;
  later.nextFetch = 21;
  EXPECT_NE(later, status);
  auto noInterval = status;
  noInterval.interval = std::nullopt;
  EXPECT_NE(noInterval, status);
  EXPECT_EQ(status, (SourceStatus{"ok", std::nullopt, 10, 20, std::nullopt, 60}));
}

TEST(LimitWindow, EncodesInFixedOrderAndNeedsWholeMinutes) {
  const LimitWindow window{"Weekly", 12.5, 1700000000, 10080, 5000, 1.25};
  EXPECT_EQ(window.toJson().dump(),
            R"({"name":"Weekly","usedPercent":12.5,"resetsAt":1700000000.0,"windowMinutes":10080,)"
            R"("tokens":5000.0,"cost":1.25})");
  EXPECT_EQ(LimitWindow::fromJson(Json::parse(window.toJson().dump())), window);
  EXPECT_EQ(LimitWindow{"Session"}.toJson().dump(), R"({"name":"Session"})");

  struct Case {
    const char* json;
    std::optional<int64_t> minutes;
  };
  for (const auto& c :
       {Case{R"({"name":"w","windowMinutes":300})", 300}, Case{R"({"name":"w","windowMinutes":300.0})", 300},
        Case{R"({"name":"w","windowMinutes":null})", std::nullopt}, Case{R"({"name":"w"})", std::nullopt}}) {
    EXPECT_EQ(LimitWindow::fromJson(Json::parse(c.json)).windowMinutes, c.minutes) << c.json;
  }
  // 300.5 has a fraction, and 9223372036854775808 is 2^63, one more than int64_t can hold. Both
  // must be refused instead of being rounded or wrapped.
  for (const char* bad :
       {R"({"name":"w","windowMinutes":300.5})", R"({"name":"w","windowMinutes":"300"})",
        R"({"name":"w","windowMinutes":1e30})", R"({"name":"w","windowMinutes":9223372036854775808})",
        R"({"usedPercent":5})", R"({"name":"w","cost":"1"})"}) {
    EXPECT_THROW(LimitWindow::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

TEST(LimitWindow, EqualityIsFieldByField) {
  const LimitWindow window{"w", 50, std::nullopt, 300};
  auto other = window;
  other.windowMinutes = 301;
  EXPECT_NE(other, window);
  auto nan = window;
  nan.usedPercent = kQuietNaN;
  // NaN differs from itself, so a window that carries one is unequal even to itself.
  EXPECT_NE(nan, nan);
  EXPECT_EQ(window, (LimitWindow{"w", 50, std::nullopt, 300}));
}

}  // namespace
}  // namespace morvi
