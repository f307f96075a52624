#include <gtest/gtest.h>

#include "connectors/ai/cursor/cursor_fixture.h"
#include "support/thrown_error.h"

namespace morvi::cursor_test {

using namespace morvi::test;

Json member(const std::string& email, const Json& overall, const Json& onDemand = 0) {
  Json spend{{"overallSpendCents", overall}, {"spendCents", onDemand}};
  if (!email.empty()) spend["email"] = email;
  return spend;
}

TEST_F(CursorTest, SpendPagesFollowTotalPagesUpToTen) {
  struct Case {
    Json totalPages;  // null: not sent
    size_t requests;
    bool cut = false;  // more pages were announced than read
  };
  const std::vector<Case> cases{{25, 10, true}, {10, 10}, {3, 3}, {nullptr, 1}, {2.9, 2},
                                {"4", 4},       {1, 1},   {0, 1}, {-3, 1},      {1e300, 10, true}};
  for (const Case& c : cases) {
    fake().reset();
    Json page{{"teamMemberSpend", Json::array({member("a@x.io", 100)})}};
    if (!c.totalPages.is_null()) page["totalPages"] = c.totalPages;
    fake().replyAlways("POST", kCursorHost, "/teams/spend", FakeReply::json(page));
    const Query total = query("cycle_spend", QueryKind::total);
    const auto results = fetch({total});

    const auto sent = sentTo("/teams/spend");
    ASSERT_EQ(sent.size(), c.requests) << c.totalPages.dump();
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].json(), (Json{{"page", i + 1}}));
      EXPECT_EQ(sent[i].header("Authorization"), "Basic Y3Jzcl9rZXk6");
    }
    EXPECT_EQ(results.at(total.key()).value, static_cast<double>(c.requests)) << c.totalPages.dump();
    EXPECT_EQ(results.at(total.key()).note,
              c.cut ? "Current billing cycle, whatever the range. Counts the first 10 members only."
                    : "Current billing cycle, whatever the range.")
        << c.totalPages.dump();
  }
}

TEST_F(CursorTest, SpendTotalsSumTheCentsOfEveryPage) {
  fake().reply(
      "POST", kCursorHost, "/teams/spend",
      FakeReply::json({{"teamMemberSpend", Json::array({member("a@x.io", 1234, 200)})}, {"totalPages", 2}}));
  fake().reply("POST", kCursorHost, "/teams/spend",
               FakeReply::json({{"teamMemberSpend", Json::array({member("b@x.io", "66", "50.5"),
                                                                 member("c@x.io", nullptr, nullptr)})},
                                {"totalPages", 2}}));
  const Query cycle = query("cycle_spend", QueryKind::total, "90d");
  const Query onDemand = query("on_demand_spend", QueryKind::total, "today");
  const auto results = fetch({cycle, onDemand});

  QueryResult expected;
  expected.status = "ok";
  expected.value = 13.0;
  expected.unit = MetricUnit::currency;
  expected.currency = "USD";
  expected.asOf = utcCalendar().at(0, 12);
  expected.note = "Current billing cycle, whatever the range.";
  EXPECT_EQ(results.at(cycle.key()), expected);
  expected.value = 2.505;
  EXPECT_EQ(results.at(onDemand.key()), expected);
}

TEST_F(CursorTest, SpendRepliesOfTheWrongShapeAreUnexpected) {
  const Json cases[] = {
      Json{{"teamMemberSpend", "none"}},
      Json{{"teamMemberSpend", nullptr}},
      Json{{"teamMemberSpend", Json::array({member("a@x.io", 100), 7})}},
      Json{{"teamMemberSpend", Json::array({member("a@x.io", "n/a")})}},
      Json{{"teamMemberSpend", Json::array({member("a@x.io", Json::object())})}},
      Json{{"teamMemberSpend", Json::array()}, {"totalPages", "some"}},
  };
  for (const Json& body : cases) {
    SCOPED_TRACE(body.dump());
    fake().reset();
    fake().reply("POST", kCursorHost, "/teams/spend", FakeReply::json(body));
    const MorviError error = thrownError([&] { fetch({query("cycle_spend", QueryKind::total)}); });
    EXPECT_EQ(error.kind(), MorviError::Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
  }
}

TEST_F(CursorTest, SpendBeyondADoublesRangeIsNoFigure) {
  fake().reply("POST", kCursorHost, "/teams/spend",
               FakeReply::json(
                   {{"teamMemberSpend", Json::array({member("a@x.io", 1e308), member("b@x.io", 1e308)})}}));
  const Query cycle = query("cycle_spend", QueryKind::total);
  const auto results = fetch({cycle});
  EXPECT_EQ(results.at(cycle.key()).status, "error");
  EXPECT_FALSE(results.at(cycle.key()).value);
  EXPECT_EQ(results.at(cycle.key()).error, "The provider sent an unexpected reply.");
}

TEST_F(CursorTest, SpendOfATeamWithoutMembersIsZero) {
  fake().reply("POST", kCursorHost, "/teams/spend", FakeReply::json(Json::object()));
  const Query cycle = query("cycle_spend", QueryKind::total);
  const Query list = query("cycle_spend", QueryKind::list, "7d", "members");
  const auto results = fetch({cycle, list});
  EXPECT_EQ(results.at(cycle.key()).status, "ok");
  EXPECT_EQ(results.at(cycle.key()).value, 0);
  EXPECT_EQ(results.at(list.key()).status, "empty");
  EXPECT_EQ(results.at(list.key()).rows, std::vector<Row>{});
  EXPECT_EQ(sentTo("/teams/spend").size(), 1u);
}

TEST_F(CursorTest, SpendByMemberListsThePayingMembers) {
  Json members = Json::array({member("zero@x.io", 0),
                              member("none@x.io", nullptr),
                              member("minus@x.io", -500),
                              {{"name", "Named Person"}, {"overallSpendCents", 300}},
                              {{"overallSpendCents", 300}},
                              member("first@x.io", 700),
                              member("second@x.io", 700)});
  for (int i = 1; i <= 12; ++i) members.push_back(member("m" + std::to_string(i) + "@x.io", i));
  fake().reply("POST", kCursorHost, "/teams/spend", FakeReply::json({{"teamMemberSpend", members}}));
  const Query list = query("cycle_spend", QueryKind::list, "28d", "members");
  const QueryResult result = fetch({list}).at(list.key());

  EXPECT_EQ(result.status, "ok");
  EXPECT_EQ(result.unit, MetricUnit::currency);
  EXPECT_EQ(result.currency, "USD");
  EXPECT_EQ(result.note, "Current billing cycle, whatever the range.");
  EXPECT_FALSE(result.value);
  ASSERT_TRUE(result.rows);
  const std::vector<Row> expected{{.label = "first@x.io", .value = 7},   {.label = "second@x.io", .value = 7},
                                  {.label = "Named Person", .value = 3}, {.label = "Unknown", .value = 3},
                                  {.label = "m12@x.io", .value = 0.12},  {.label = "m11@x.io", .value = 0.11},
                                  {.label = "m10@x.io", .value = 0.10},  {.label = "m9@x.io", .value = 0.09},
                                  {.label = "m8@x.io", .value = 0.08},   {.label = "m7@x.io", .value = 0.07},
                                  {.label = "m6@x.io", .value = 0.06},   {.label = "m5@x.io", .value = 0.05}};
  EXPECT_EQ(*result.rows, expected);
}

}  // namespace morvi::cursor_test
