#include "connectors/email/kit/kit_broadcasts.h"

#include "connectors/email/kit/kit_fixture.h"
#include "connectors/shared/internet_time.h"

namespace morvi::kit_test {

using namespace morvi::test;

constexpr const char* kListPath = "/v4/broadcasts";
constexpr const char* kBulkPath = "/v4/broadcasts/stats";

Json broadcast(const Json& id, double sentAt, std::string subject = "News") {
  return {{"id", id}, {"subject", subject}, {"send_at", internetTimeText(sentAt)}};
}

Json statsOf(const Json& id, double recipients, double opened, double clicks) {
  return {{"id", id},
          {"stats", {{"recipients", recipients}, {"emails_opened", opened}, {"total_clicks", clicks}}}};
}

class KitBroadcastsTest : public KitTest {
 protected:
  kit::Broadcasts read(double earliest = berlinCalendar().day(-30)) {
    return kit::broadcasts("kit_key", earliest, berlinCalendar().at(0, 14), *cache);
  }
};

TEST_F(KitBroadcastsTest, ListKeepsSentBroadcastsOfTheSpanLatestFirst) {
  Json draft = broadcast(1, berlinCalendar().day(-3));
  draft["status"] = "draft";
  Json scheduled = broadcast(2, berlinCalendar().day(-3));
  scheduled["status"] = "scheduled";
  Json published{{"id", 5}, {"published_at", internetTimeText(berlinCalendar().day(-4))}};
  fake().reply("GET", kKitHost, kListPath,
               FakeReply::json({{"broadcasts",
                                 {draft, scheduled, broadcast(3, berlinCalendar().at(0, 14) + 60),
                                  broadcast("abc", berlinCalendar().day(-2)),
                                  broadcast(4, berlinCalendar().day(-5), "Old"), published,
                                  broadcast("6", berlinCalendar().day(-4), "Same"),
                                  broadcast(7, berlinCalendar().day(-40))}}}));
  fake().reply("GET", kKitHost, kBulkPath,
               FakeReply::json(
                   {{"broadcasts", {statsOf(4, 100, 40, 5), statsOf(5, 10, 1, 0), statsOf("6", 20, 2, 1)}}}));
  const auto result = read();
  ASSERT_EQ(result.items.size(), 3u);
  EXPECT_EQ(result.items[0].title, "Broadcast");  // no subject
  EXPECT_EQ(result.items[1].title, "Same");       // same time: Kit's order
  EXPECT_EQ(result.items[2].title, "Old");
  EXPECT_EQ(result.items[2].n, (std::map<std::string, double>{{"sent", 100}, {"opens", 40}, {"clicks", 5}}));
  EXPECT_FALSE(result.note);
  EXPECT_EQ(
      targets(),
      (std::vector<std::string>{
          std::string(kListPath) + "?slim=true&sent_after=" + berlinCalendar().key(-31) + "&per_page=500",
          std::string(kBulkPath) + "?sent_after=" + berlinCalendar().key(-31) + "&per_page=500"}));
}

TEST_F(KitBroadcastsTest, EmptyListMakesOneRequest) {
  fake().reply("GET", kKitHost, kListPath, FakeReply::json({{"broadcasts", Json::array()}}));
  const auto result = read();
  EXPECT_TRUE(result.items.empty());
  EXPECT_EQ(targets().size(), 1u);
}

TEST_F(KitBroadcastsTest, MissingStatsAreReadOneByOneTwentyAtMostAndOldOnesKept) {
  for (size_t count : {20u, 22u}) {
    fake().reset();
    Json list = Json::array();
    for (size_t i = 0; i < count; ++i)
      list.push_back(broadcast(100 + i, berlinCalendar().day(-1) - 3600.0 * i));
    fake().reply("GET", kKitHost, kListPath, FakeReply::json({{"broadcasts", list}}));
    fake().reply("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 404));
    for (size_t i = 0; i < count; ++i) {
      fake().replyAlways("GET", kKitHost, "/v4/broadcasts/" + std::to_string(100 + i) + "/stats",
                         FakeReply::json({{"broadcast", statsOf(100 + i, 10, 5, 1)}}));
    }
    const auto result = read();
    EXPECT_EQ(result.items.size(), 20u);
    EXPECT_EQ(fake().requests().size(), 22u);
    EXPECT_EQ(result.note, count > 20
                               ? std::optional<std::string>("Only the 20 latest broadcasts are counted.")
                               : std::nullopt);
  }

  // Fifteen days old: kept, and the next read takes it from the cache. Ten days old: not kept.
  fake().reset();
  const Json list{{"broadcasts",
                   {broadcast(200, berlinCalendar().at(0, 14) - 10 * 86400.0),
                    broadcast(201, berlinCalendar().at(0, 14) - 15 * 86400.0)}}};
  for (int round = 0; round < 2; ++round) {
    fake().reply("GET", kKitHost, kListPath, FakeReply::json(list));
    fake().reply("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 500));
    fake().reply("GET", kKitHost, "/v4/broadcasts/200/stats",
                 FakeReply::json({{"broadcast", statsOf(200, 8, 4, 2)}}));
    fake().reply("GET", kKitHost, "/v4/broadcasts/201/stats",
                 FakeReply::json({{"broadcast", statsOf(201, 9, 3, 1)}}));
    EXPECT_EQ(read().items.size(), 2u);
  }
  EXPECT_FALSE(cache->kv("kit:bc:200"));
  EXPECT_EQ(EmailKit::loadJSON(*cache, "kit:bc:201"), (Json{{"sent", 9}, {"opens", 3}, {"clicks", 1}}));
  EXPECT_EQ(sentTo("/v4/broadcasts/201/stats").size(), 1u);
  EXPECT_EQ(sentTo("/v4/broadcasts/200/stats").size(), 2u);
}

TEST_F(KitBroadcastsTest, StatusesOfTheStatisticsRequests) {
  const Json list{
      {"broadcasts", {broadcast(1, berlinCalendar().day(-1)), broadcast(2, berlinCalendar().day(-2))}}};
  // A refused single read leaves only that broadcast out.
  fake().reply("GET", kKitHost, kListPath, FakeReply::json(list));
  fake().reply("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 404));
  fake().reply("GET", kKitHost, "/v4/broadcasts/1/stats", FakeReply::json(Json::object(), 401));
  fake().reply("GET", kKitHost, "/v4/broadcasts/2/stats",
               FakeReply::json({{"broadcast", statsOf(2, 1, 1, 1)}}));
  EXPECT_EQ(read().items.size(), 1u);

  struct Case {
    const char* path;
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
  };
  // Kit's refusal, source: https://developers.kit.com/api-reference/v4.json (the 401 example).
  const Json invalid{{"errors", {"The access token is invalid"}}};
  const Case cases[] = {
      {kBulkPath, FakeReply::json(invalid, 401), MorviError::Kind::auth,
       "Kit refused the credentials: The access token is invalid"},
      {kBulkPath, FakeReply::rateLimited("12"), MorviError::Kind::rateLimited,
       "Kit is rate limiting requests."},
      {kBulkPath, FakeReply::text("oops"), MorviError::Kind::provider,
       "The provider sent a reply that is not JSON."},
      {"/v4/broadcasts/1/stats", FakeReply::rateLimited("12"), MorviError::Kind::rateLimited,
       "Kit is rate limiting requests."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kKitHost, kListPath, FakeReply::json(list));
    fake().replyAlways("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 404));
    fake().reply("GET", kKitHost, c.path, c.reply);
    const MorviError error = thrownError([&] { read(); });
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace morvi::kit_test
