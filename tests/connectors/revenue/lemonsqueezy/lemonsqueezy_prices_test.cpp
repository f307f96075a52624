#include <gtest/gtest.h>

#include "connectors/revenue/lemonsqueezy/lemonsqueezy_fixture.h"

namespace morvi::lemonsqueezy_test {

using namespace morvi::test;

using Kind = MorviError::Kind;
using Price = lemonsqueezy::Price;

class LemonSqueezyPricesTest : public LemonSqueezyTest {
 protected:
  lemonsqueezy::Prices prices(const std::set<std::string>& ids) {
    return lemonsqueezy::prices(ids, "ls-key", cache.get());
  }
};

TEST_F(LemonSqueezyPricesTest, ReadsEachPriceOnceAndKeepsIt) {
  EXPECT_TRUE(prices({}).byId.empty());
  EXPECT_TRUE(fake().requests().empty());

  fake().reply(
      "GET", kLemonHost, "/v1/prices/1",
      price({{"unit_price", 999}, {"renewal_interval_unit", "year"}, {"renewal_interval_quantity", 1}}));
  fake().reply("GET", kLemonHost, "/v1/prices/2",
               price({{"unit_price", "1200.5"}, {"renewal_interval_unit", "month"}}));
  fake().reply("GET", kLemonHost, "/v1/prices/3",
               price({{"unit_price", 500}, {"renewal_interval_unit", nullptr}}));
  fake().reply("GET", kLemonHost, "/v1/prices/4", FakeReply::json({{"data", Json::object()}}));
  const auto first = prices({"1", "2", "3", "4"});
  EXPECT_EQ(first.byId, (std::map<std::string, std::optional<Price>>{
                            {"1", Price{.unit = 999, .interval = "year", .count = 1}},
                            {"2", Price{.unit = 1200.5, .interval = "month", .count = 1}},
                            {"3", std::nullopt},
                            {"4", std::nullopt}}));
  EXPECT_EQ(cache->kv("ls:price:1"), "999.0|year|1.0");
  EXPECT_EQ(cache->kv("ls:price:2"), "1200.5|month|1.0");
  EXPECT_EQ(cache->kv("ls:price:3"), "x");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("accept"), "application/vnd.api+json");

  fake().reset();
  EXPECT_EQ(prices({"1", "2", "3", "4"}).byId, first.byId);
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(LemonSqueezyPricesTest, StoredValuesReadBackStrictly) {
  const std::vector<std::pair<std::string, std::optional<Price>>> cases{
      {"999.0|year|1.0", Price{.unit = 999, .interval = "year", .count = 1}},
      {"|999.0||week|2.0|", Price{.unit = 999, .interval = "week", .count = 2}},
      {"999.0|year", std::nullopt},
      {"abc|year|1.0", std::nullopt},
      {"999.0|year|nan", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    cache->setKV("ls:price:5", stored);
    EXPECT_EQ(prices({"5"}).byId.at("5"), expected) << stored;
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(LemonSqueezyPricesTest, AtMostFortyRequestsInTextOrder) {
  std::set<std::string> ids;
  for (int i = 100; i < 145; ++i) ids.insert(std::to_string(i));
  const auto script = [&] {
    for (const std::string& id : ids) {
      fake().replyAlways("GET", kLemonHost, "/v1/prices/" + id,
                         price({{"unit_price", 1}, {"renewal_interval_unit", "month"}}));
    }
  };
  script();
  cache->setKV("ls:price:100", "x");
  EXPECT_EQ(prices(ids).byId.size(), 41u);
  EXPECT_EQ(fake().requests().size(), 40u);
  EXPECT_EQ(fake().requests().front().path, "/v1/prices/101");
  EXPECT_EQ(fake().requests().back().path, "/v1/prices/140");

  fake().reset();
  script();
  EXPECT_EQ(prices(ids).byId.size(), 45u);
  EXPECT_EQ(fake().requests().size(), 4u);

  fake().reset();
  for (const char* id : {"99", "100"}) cache->setKV(std::string("ls:price:") + id, std::nullopt);
  fake().replyAlways("GET", kLemonHost, "/v1/prices/99", price({}));
  prices({"99", "100"});
  ASSERT_EQ(fake().requests().size(), 2u);
  EXPECT_EQ(fake().requests()[0].path, "/v1/prices/100");
}

TEST_F(LemonSqueezyPricesTest, AMissingPriceIsLeftOutAndOtherFailuresThrow) {
  fake().reply("GET", kLemonHost, "/v1/prices/1",
               price({{"unit_price", 100}, {"renewal_interval_unit", "month"}}));
  fake().reply("GET", kLemonHost, "/v1/prices/2", FakeReply::json({{"errors", {{{"status", "404"}}}}}, 404));
  fake().reply("GET", kLemonHost, "/v1/prices/3",
               price({{"unit_price", 300}, {"renewal_interval_unit", "month"}}));
  const auto read = prices({"1", "2", "3"});
  EXPECT_EQ(read.byId.size(), 2u);
  EXPECT_EQ(read.missing, (std::vector<std::string>{"2"}));
  EXPECT_FALSE(cache->kv("ls:price:2").has_value());

  // Ids are path segments: whatever they hold stays inside "/v1/prices/".
  fake().reply("GET", kLemonHost, "/v1/prices/..%2Fusers%2Fme%3Fx", FakeReply::json({}, 404));
  EXPECT_EQ(prices({"../users/me?x"}).missing, (std::vector<std::string>{"../users/me?x"}));
  EXPECT_EQ(fake().requests().back().path, "/v1/prices/..%2Fusers%2Fme%3Fx");

  const std::vector<ExpectedError> cases{
      {FakeReply::json({}, 500), Kind::provider, "Lemon Squeezy answered 500.", std::nullopt},
      {FakeReply::json({}, 401), Kind::auth, "Lemon Squeezy refused the credentials.", std::nullopt},
      {FakeReply::rateLimited("3"), Kind::rateLimited, "Lemon Squeezy is rate limiting requests.", 3},
      {FakeReply::text("nope"), Kind::provider, "The provider sent a reply that is not JSON.", std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    cache->wipe();
    fake().reply("GET", kLemonHost, "/v1/prices/1",
                 price({{"unit_price", 100}, {"renewal_interval_unit", "month"}}));
    fake().reply("GET", kLemonHost, "/v1/prices/2", c.reply);
    expectError(thrownError([&] { prices({"1", "2"}); }), c);
    EXPECT_TRUE(cache->kv("ls:price:1").has_value());
  }
}

}  // namespace morvi::lemonsqueezy_test
