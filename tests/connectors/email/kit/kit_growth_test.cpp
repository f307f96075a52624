#include "connectors/email/kit/kit_growth.h"

#include "connectors/email/kit/kit_fixture.h"

namespace morvi::kit_test {

using namespace morvi::test;

constexpr const char* kKitGrowthPath = "/v4/account/growth_stats";

TEST_F(KitTest, GrowthReadsTheWindowsStats) {
  struct Case {
    Json reply;
    double gained, cancelled, net;
    std::optional<double> subscribers;
  };
  const Case cases[] = {
      {Json::object(), 0, 0, 0, std::nullopt},
      {growthReply(5, 2), 5, 2, 3, std::nullopt},
      {growthReply(5, 2, 4, 900), 5, 2, 4, 900},
      {{{"stats", {{"new_subscribers", "12"}, {"cancellations", "1"}}}}, 12, 1, 11, std::nullopt},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kKitHost, kKitGrowthPath, FakeReply::json(c.reply));
    const auto growth = kit::growth(berlinCalendar().day(-6), berlinCalendar().day(0), "kit_key", *cache);
    EXPECT_EQ(growth.gained, c.gained);
    EXPECT_EQ(growth.cancelled, c.cancelled);
    EXPECT_EQ(growth.net, c.net);
    EXPECT_EQ(growth.subscribers, c.subscribers);
    EXPECT_EQ(targets(), (std::vector<std::string>{std::string(kKitGrowthPath) + "?" + growthQuery(-6, 0)}));
  }
}

TEST_F(KitTest, RefusedSingleDayIsTheDifferenceOfTwoWiderWindows) {
  fake().reply("GET", kKitHost, kKitGrowthPath, FakeReply::json({{"error", "Unprocessable"}}, 422));
  fake().reply("GET", kKitHost, kKitGrowthPath, FakeReply::json(growthReply(15, 4, 10, 800)));
  fake().reply("GET", kKitHost, kKitGrowthPath, FakeReply::json(growthReply(10, 3, 6, 790)));
  const auto growth = kit::growth(berlinCalendar().day(-2), berlinCalendar().day(-2), "kit_key", *cache);
  EXPECT_EQ(growth.gained, 5);
  EXPECT_EQ(growth.cancelled, 1);
  EXPECT_EQ(growth.net, 4);
  EXPECT_EQ(growth.subscribers, 800);
  EXPECT_EQ(cache->kv("kit:oneday"), "0");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, growthQuery(-2, -2));
  EXPECT_EQ(sent[1].query, growthQuery(-9, -2));
  EXPECT_EQ(sent[2].query, growthQuery(-9, -3));

  // Remembered: the next single day goes straight to the two wider windows.
  fake().reset();
  fake().replyAlways("GET", kKitHost, kKitGrowthPath, FakeReply::json(growthReply(1, 1)));
  kit::growth(berlinCalendar().day(0), berlinCalendar().day(0), "kit_key", *cache);
  EXPECT_EQ(targets().size(), 2u);
  EXPECT_EQ(fake().requests()[0].query, growthQuery(-7, 0));
}

TEST_F(KitTest, OtherRefusalsPassThroughAndLeaveTheMarkAlone) {
  struct Case {
    double first;
    FakeReply reply;
    std::string message;
  };
  const Case cases[] = {
      {berlinCalendar().day(-6), FakeReply::json(Json::object(), 422), "Kit answered 422."},
      {berlinCalendar().day(0), FakeReply::json(Json::object(), 401), "Kit refused the credentials."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kKitHost, kKitGrowthPath, c.reply);
    const MorviError error =
        thrownError([&] { kit::growth(c.first, berlinCalendar().day(0), "kit_key", *cache); });
    EXPECT_EQ(error.message(), c.message);
    EXPECT_FALSE(cache->kv("kit:oneday"));
  }
  // Any mark other than "0" counts as absent.
  cache->setKV("kit:oneday", "1");
  fake().reset();
  fake().reply("GET", kKitHost, kKitGrowthPath, FakeReply::json(growthReply(2, 0)));
  EXPECT_EQ(kit::growth(berlinCalendar().day(0), berlinCalendar().day(0), "kit_key", *cache).gained, 2);
  EXPECT_EQ(targets().size(), 1u);
}

}  // namespace morvi::kit_test
