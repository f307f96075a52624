#include "connectors/ai/cursor/cursor_daily_usage.h"

#include <gtest/gtest.h>

#include "connectors/ai/cursor/cursor_fixture.h"
#include "support/thrown_error.h"

namespace morvi::cursor_test {

using namespace morvi::test;

using Entries = std::map<std::string, DayBook::Entry>;

double milliseconds(double seconds) {
  return seconds * 1000;
}

TEST_F(CursorTest, LoaderAsksInWindowsOfThirtyDays) {
  fake().replyAlways("POST", kCursorHost, "/teams/daily-usage-data",
                     FakeReply::json({{"data", Json::array()}}));
  const Entries entries =
      cursor::loadDailyUsage("crsr_key", utcCalendar().day(-75), utcCalendar().day(1), {});

  const auto sent = sentTo("/teams/daily-usage-data");
  ASSERT_EQ(sent.size(), 3u);
  const std::vector<std::pair<double, double>> windows{{utcCalendar().day(-75), utcCalendar().day(-45)},
                                                       {utcCalendar().day(-45), utcCalendar().day(-15)},
                                                       {utcCalendar().day(-15), utcCalendar().day(1)}};
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_EQ(sent[i].json(), (Json{{"startDate", milliseconds(windows[i].first)},
                                    {"endDate", milliseconds(windows[i].second)}}));
    EXPECT_TRUE(sent[i].json()["startDate"].is_number_integer());
    EXPECT_EQ(sent[i].header("Authorization"), "Basic Y3Jzcl9rZXk6");
  }
  // Every day of the span was read, so none stays a gap, even without rows.
  EXPECT_EQ(entries.size(), 76u);
  EXPECT_EQ(entries.begin()->first, utcCalendar().key(-75));
  EXPECT_EQ(entries.rbegin()->first, utcCalendar().key(0));
  EXPECT_EQ(entries.at(utcCalendar().key(-3)), DayBook::Entry{});
}

TEST_F(CursorTest, LoaderWithNothingToReadSendsNothing) {
  EXPECT_TRUE(cursor::loadDailyUsage("crsr_key", utcCalendar().day(1), utcCalendar().day(1), {}).empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(CursorTest, RowsCountTowardTheirDayAndMember) {
  const double march4 = 1772582400000.0;  // 2026-03-04 00:00 UTC in milliseconds
  struct Case {
    std::string what;
    Json row;
    std::optional<std::string> day;  // none: the row changes nothing
    std::string member;
  };
  const std::vector<Case> cases{
      {"day text with a time",
       {{"day", "2026-03-04T00:00:00Z"}, {"email", "a@x.io"}},
       "2026-03-04",
       "a@x.io"},
      {"date as a number", {{"date", march4}, {"email", "a@x.io"}}, "2026-03-04", "a@x.io"},
      {"date as text", {{"date", "1772582400000"}, {"email", "a@x.io"}}, "2026-03-04", "a@x.io"},
      {"date late in the day", {{"date", march4 + 86399000}, {"email", "a@x.io"}}, "2026-03-04", "a@x.io"},
      {"user id number", {{"day", "2026-03-05"}, {"userId", 42}}, "2026-03-05", "Member 42"},
      {"user id text", {{"day", "2026-03-05"}, {"userId", "42"}}, "2026-03-05", "Member 42"},
      {"user id out of range", {{"day", "2026-03-05"}, {"userId", 1e30}}, "2026-03-05", "Unknown"},
      {"no member", {{"day", "2026-03-05"}}, "2026-03-05", "Unknown"},
      {"email before user id",
       {{"day", "2026-03-05"}, {"email", "b@x.io"}, {"userId", 7}},
       "2026-03-05",
       "b@x.io"},
      {"day outside the window", {{"day", "2026-02-01"}, {"email", "a@x.io"}}, std::nullopt, ""},
      {"neither day nor date", {{"email", "a@x.io"}}, std::nullopt, ""},
      {"date as a boolean", {{"date", true}, {"email", "a@x.io"}}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Entries window{{"2026-03-04", {}}, {"2026-03-05", {}}};
    Json row = c.row;
    row["agentRequests"] = 1;
    cursor::addUsageRow(row, window);
    if (!c.day) {
      EXPECT_EQ(window, (Entries{{"2026-03-04", {}}, {"2026-03-05", {}}})) << c.what;
      continue;
    }
    const DayBook::Entry& entry = window.at(*c.day);
    EXPECT_EQ(entry.m.at("messages"), 1) << c.what;
    EXPECT_EQ(entry.by.at("members").begin()->first, c.member) << c.what;
  }
}

TEST_F(CursorTest, RowFiguresAddUpPerDayAndMember) {
  Entries window{{"2026-03-05", {}}};
  const Json rows = Json::array({
      {{"day", "2026-03-05"},
       {"email", "a@x.io"},
       {"agentRequests", 3},
       {"chatRequests", 2},
       {"composerRequests", 1},
       {"totalTabsAccepted", 5},
       {"acceptedLinesAdded", "40"}},
      {{"day", "2026-03-05"}, {"email", "a@x.io"}, {"cmdkUsages", 4}, {"isActive", true}},
      {{"day", "2026-03-05"}, {"email", "b@x.io"}, {"chatRequests", 1}, {"isActive", false}},
  });
  for (const Json& row : rows) cursor::addUsageRow(row, window);

  const DayBook::Entry& entry = window.at("2026-03-05");
  EXPECT_EQ(entry.m, (std::map<std::string, double>{{"messages", 11},
                                                    {"agent_requests", 3},
                                                    {"chat_requests", 3},
                                                    {"tabs_accepted", 5},
                                                    {"lines_accepted", 40},
                                                    {"active_users", 2}}));
  EXPECT_EQ(entry.by.at("members").at("a@x.io"),
            (std::map<std::string, double>{{"messages", 10}, {"active_users", 2}}));
  // An inactive member's requests still count; the member is just not active that day.
  EXPECT_EQ(entry.by.at("members").at("b@x.io"), (std::map<std::string, double>{{"messages", 1}}));
}

// A report of the wrong shape would read as days without usage and replace the book's figures.
TEST_F(CursorTest, DailyReportsOfTheWrongShapeAreUnexpected) {
  const Json cases[] = {
      Json{{"data", "x"}},
      Json{{"data", nullptr}},
      Json{{"data", Json::array({Json{{"day", utcCalendar().key(-1)}}, "row"})}},
      Json{{"data", Json::array({Json{{"day", utcCalendar().key(-1)}, {"agentRequests", "many"}}})}},
      Json{{"data", Json::array({Json{{"day", 20260309}}})}},
      Json{{"data", Json::array({Json{{"date", "yesterday"}}})}},
  };
  for (const Json& body : cases) {
    SCOPED_TRACE(body.dump());
    fake().reset();
    fake().reply("POST", kCursorHost, "/teams/daily-usage-data", FakeReply::json(body));
    const MorviError error = thrownError(
        [&] { cursor::loadDailyUsage("crsr_key", utcCalendar().day(-3), utcCalendar().day(0), {}); });
    EXPECT_EQ(error.kind(), MorviError::Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
  }
}

TEST_F(CursorTest, LoaderFailureThrowsAndAnswersNothing) {
  fake().reply(
      "POST", kCursorHost, "/teams/daily-usage-data",
      FakeReply::json({{"data", Json::array({{{"day", utcCalendar().key(-40)}, {"agentRequests", 1}}})}}));
  fake().reply("POST", kCursorHost, "/teams/daily-usage-data", FakeReply::json({{"error", "bad key"}}, 401));
  const MorviError error = thrownError(
      [&] { cursor::loadDailyUsage("crsr_key", utcCalendar().day(-45), utcCalendar().day(1), {}); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "Cursor refused the credentials: bad key");
  EXPECT_EQ(sentTo("/teams/daily-usage-data").size(), 2u);
}

}  // namespace morvi::cursor_test
