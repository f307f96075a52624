#include "connectors/social/social_cache.h"

#include <gtest/gtest.h>

namespace morvi::social_cache_test {

class SocialCacheTest : public testing::Test {
 protected:
  FetchContext at(double now) const {
    FetchContext ctx;
    ctx.cache = cache;
    ctx.now = now;
    return ctx;
  }
  std::shared_ptr<Cache> cache = std::make_shared<Cache>(Cache::inMemory);
};

TEST_F(SocialCacheTest, EntriesLiveForTheirMaximumAge) {
  Social::remember(at(1000), "x:users:s", {{"id", "42"}, {"at", "overwritten"}});
  EXPECT_EQ(Social::cached(at(1599), "x:users:s", 600), (Json{{"id", "42"}, {"at", 1000}}));
  EXPECT_EQ(Social::cached(at(1600), "x:users:s", 600), std::nullopt);
  EXPECT_EQ(Social::cached(at(999), "x:users:s", 600), std::nullopt);
  for (const char* text : {"[1,2]", "not json", R"({"id":1})"}) {
    cache->setKV("bad", text);
    EXPECT_EQ(Social::cached(at(1000), "bad", 600), std::nullopt) << text;
  }
  cache->setKV("text-at", R"({"at":"1000"})");
  EXPECT_TRUE(Social::cached(at(1000), "text-at", 600));
}

TEST_F(SocialCacheTest, TextThatIsNotUtf8IsStoredNotDropped) {
  const std::vector<SocialPost> posts{{.at = 5, .label = "caf\xe9 \xff", .values = {{"likes", 3}}}};
  Social::remember(at(1000), "x:posts:p", {{"posts", Social::pack(posts)}});
  const std::optional<Json> entry = Social::cached(at(1001), "x:posts:p", 600);
  ASSERT_TRUE(entry);
  const std::vector<SocialPost> back = Social::unpack(&entry->at("posts"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].label, "caf\xef\xbf\xbd \xef\xbf\xbd");
  EXPECT_EQ(back[0].values.at("likes"), 3);
}

TEST_F(SocialCacheTest, PackedPostsRoundTripAndOddValuesAreSkipped) {
  const std::vector<SocialPost> posts{
      {.at = 1778846400.125, .label = "a", .values = {{"likes", 2}, {"views", 10}}},
      {.at = 1778846500, .label = "", .values = {}}};
  const Json packed = Social::pack(posts);
  EXPECT_EQ(Social::unpack(&packed), posts);

  const Json mixed =
      Json::array({Json{{"label", "no time"}}, Json{{"t", "12.5"}, {"label", 7}, {"v", {{"likes", "2"}}}}});
  EXPECT_EQ(Social::unpack(&mixed), (std::vector<SocialPost>{{.at = 12.5, .label = "", .values = {}}}));
  const Json number = 3;
  const Json texts = Json::array({"a", "b"});
  EXPECT_TRUE(Social::unpack(nullptr).empty());
  EXPECT_TRUE(Social::unpack(&number).empty());
  EXPECT_TRUE(Social::unpack(&texts).empty());
}

}  // namespace morvi::social_cache_test
