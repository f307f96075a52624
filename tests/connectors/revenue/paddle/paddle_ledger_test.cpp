#include <gtest/gtest.h>

#include "connectors/revenue/paddle/paddle_fixture.h"
#include "connectors/shared/internet_time.h"

namespace morvi::paddle_test {

using namespace morvi::test;

constexpr const char* kLedgerKey = "paddle:ledger:prj_paddle";

class PaddleLedgerTest : public PaddleTest {
 protected:
  static Json transaction(double time, Json totals, Json items = Json::array()) {
    return {{"id", "txn"},
            {"status", "completed"},
            {"billed_at", internetTimeText(time)},
            {"details", {{"payout_totals", std::move(totals)}, {"line_items", std::move(items)}}}};
  }

  static Json item(std::optional<std::string> name, double total, double tax = 0) {
    Json line{{"totals", {{"total", total}, {"tax", tax}}}};
    line["product"] = name ? Json{{"name", *name}} : Json::object();
    return line;
  }

  paddle::Listed list(double since) { return paddle::transactions(since, kPaddleBase, kPaddleLiveKey); }

  paddle::Listed flows(double earliest, double now = afternoon()) {
    return paddle::flows(project("account"), earliest, kPaddleBase, kPaddleLiveKey, at(now));
  }

  // A stored ledger in the given zone over [from, through] with one day of sales on `through`.
  void storeLedger(const std::string& tz, const std::string& from, const std::string& through) {
    DayFlow day;
    day.add("gross_volume", "USD", 5);
    cache->setKV(
        kLedgerKey,
        Json{{"tz", tz}, {"from", from}, {"through", through}, {"days", {{through, day.toJson()}}}}.dump());
  }

  std::optional<Json> storedLedger() const {
    const auto text = cache->kv(kLedgerKey);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }
};

TEST_F(PaddleLedgerTest, TransactionsBecomeDayFlows) {
  const double since = localDay(-3);
  Json records = Json::array();
  records.push_back(transaction(localDay(-1) + 3600,
                                {{"total", "1000"}, {"tax", "200"}, {"fee", "80"}, {"currency_code", "usd"}},
                                {item("Pro", 300), item(std::nullopt, 100)}));
  records.push_back(
      transaction(localDay(-1) + 7200,
                  {{"total", 1000}, {"tax", 200}, {"fee", 80}, {"earnings", 690}, {"currency_code", "usd"}}));
  records.push_back(transaction(since, {{"total", 1500}, {"currency_code", "jpy"}}, {item("Pro", 1)}));
  records.push_back(transaction(since - 1, {{"total", 9999}}));
  Json createdOnly = transaction(0, {{"total", 100}});
  createdOnly.erase("billed_at");
  createdOnly["created_at"] = internetTimeText(localDay(-2) + 60);
  records.push_back(createdOnly);
  Json noTotals = transaction(localDay(-2) + 60, {});
  noTotals["details"].erase("payout_totals");
  records.push_back(noTotals);
  Json plainTotals = transaction(localDay(-2) + 120, {});
  plainTotals["details"].erase("payout_totals");
  plainTotals["details"]["totals"] = {{"total", 300}, {"currency_code", "eur"}};
  records.push_back(plainTotals);
  Json pending = transaction(localDay(-2), {{"total", 100}});
  pending["status"] = "billed";
  records.push_back(pending);
  fake().reply("GET", kPaddleHost, "/transactions", page(records));

  const auto [days, reach] = list(since);
  EXPECT_EQ(reach.stop, ListingStop::whole);
  ASSERT_EQ(days.size(), 3u);
  const DayFlow& yesterday = days.at(localKey(-1));
  EXPECT_EQ(yesterday.money.at("gross_volume").at("USD"), 16);
  EXPECT_DOUBLE_EQ(yesterday.money.at("net_volume").at("USD"), 7.2 + 6.9);
  EXPECT_EQ(yesterday.counts.at("orders"), 2);
  EXPECT_EQ(yesterday.products.at("Pro"), (ProductDay{.amount = {{"USD", 6}}, .n = 1}));
  EXPECT_EQ(yesterday.products.at("Product"), (ProductDay{.amount = {{"USD", 2}}, .n = 1}));
  EXPECT_EQ(days.at(localKey(-3)).money.at("gross_volume"), (std::map<std::string, double>{{"JPY", 1500}}));
  EXPECT_EQ(days.at(localKey(-3)).products.at("Pro").amount.at("JPY"), 1500);
  const DayFlow& twoDaysAgo = days.at(localKey(-2));
  EXPECT_EQ(twoDaysAgo.counts.at("orders"), 2);
  EXPECT_EQ(twoDaysAgo.money.at("gross_volume"), (std::map<std::string, double>{{"EUR", 3}, {"USD", 1}}));
  EXPECT_TRUE(twoDaysAgo.products.empty());

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "status=completed&billed_at%5BGTE%5D=" + localKey(-4) +
                               "T22%3A00%3A00Z&order_by=billed_at%5BDESC%5D&per_page=30");
}

TEST_F(PaddleLedgerTest, AHundredFullPagesAreAPartialListing) {
  Json thirty = Json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(transaction(localDay(-1), {{"total", 100}}));
  endlessList("/transactions", thirty);
  const auto [days, reach] = list(localDay(-3));
  EXPECT_EQ(reach.stop, ListingStop::cap);
  EXPECT_EQ(reach.read, 3000);
  EXPECT_EQ(days.at(localKey(-1)).counts.at("orders"), 3000);
  EXPECT_EQ(fake().requests().size(), 100u);
}

TEST_F(PaddleLedgerTest, ATrustedLedgerIsExtendedFromTheDayAfterItsLastSettledDay) {
  storeLedger("Europe/Berlin", localKey(-60), localKey(-10));
  fake().reply("GET", kPaddleHost, "/transactions",
               page(Json::array({transaction(localDay(-1), {{"total", 700}})})));
  const auto [days, reach] = flows(localDay(-13));
  EXPECT_EQ(reach.stop, ListingStop::whole);
  EXPECT_EQ(days.at(localKey(-10)).money.at("gross_volume").at("USD"), 5);
  EXPECT_EQ(days.at(localKey(-1)).money.at("gross_volume").at("USD"), 7);
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_NE(fake().requests()[0].query.find("GTE%5D=" + localKey(-10) + "T22%3A00%3A00Z"), std::string::npos);

  const Json stored = *storedLedger();
  EXPECT_EQ(stored["from"], localKey(-60));
  EXPECT_EQ(stored["through"], localKey(-2));
  EXPECT_EQ(stored["tz"], "Europe/Berlin");
  EXPECT_TRUE(stored["days"].contains(localKey(-10)));
  EXPECT_FALSE(stored["days"].contains(localKey(-1)));
}

TEST_F(PaddleLedgerTest, ALedgerThatNoLongerFitsIsRebuilt) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
  };
  const auto ledger = [](const std::string& tz, int from, int through) {
    return Json{
        {"tz", tz}, {"from", localKey(from)}, {"through", localKey(through)}, {"days", Json::object()}}
        .dump();
  };
  const std::vector<Case> cases{
      {"too short", ledger("Europe/Berlin", -12, -3)},
      {"too old", ledger("Europe/Berlin", -60, -14)},
      {"another zone", ledger("Asia/Tokyo", -60, -3)},
      {"not a ledger", "{}"},
      {"day without products",
       Json{{"tz", "Europe/Berlin"},
            {"from", localKey(-60)},
            {"through", localKey(-3)},
            {"days", {{localKey(-5), {{"money", Json::object()}, {"counts", Json::object()}}}}}}
           .dump()},
      {"through not a day",
       Json{
           {"tz", "Europe/Berlin"}, {"from", localKey(-60)}, {"through", "9999-99"}, {"days", Json::object()}}
           .dump()},
  };
  for (const Case& c : cases) {
    fake().reset();
    cache->setKV(kLedgerKey, c.stored);
    fake().reply("GET", kPaddleHost, "/transactions", page(Json::array()));
    flows(localDay(-13));
    ASSERT_EQ(fake().requests().size(), 1u) << c.name;
    EXPECT_NE(fake().requests()[0].query.find("GTE%5D=" + localKey(-14) + "T22%3A00%3A00Z"),
              std::string::npos)
        << c.name;
    EXPECT_EQ((*storedLedger())["from"], localKey(-13)) << c.name;
  }
}

TEST_F(PaddleLedgerTest, OnlyACompleteListingIsStoredAndTheLedgerKeepsTwoHundredDays) {
  storeLedger("Europe/Berlin", localKey(-60), localKey(-10));
  const auto before = cache->kv(kLedgerKey);
  Json thirty = Json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(transaction(localDay(-1), {{"total", 100}}));
  endlessList("/transactions", thirty);
  EXPECT_EQ(flows(localDay(-13)).reach.stop, ListingStop::cap);
  EXPECT_EQ(cache->kv(kLedgerKey), before);

  fake().reset();
  cache->setKV(kLedgerKey, std::nullopt);
  fake().reply(
      "GET", kPaddleHost, "/transactions",
      page(Json::array(
          {transaction(localDay(-300), {{"total", 100}}), transaction(localDay(-200), {{"total", 100}}),
           transaction(localDay(-2), {{"total", 100}}), transaction(localDay(0), {{"total", 100}})})));
  const paddle::Listed listed = flows(localDay(-400));
  const DayFlows& days = listed.days;
  EXPECT_EQ(days.size(), 4u);
  const Json stored = *storedLedger();
  EXPECT_EQ(stored["from"], localKey(-200));
  EXPECT_EQ(stored["through"], localKey(-2));
  EXPECT_EQ(stored["days"].size(), 2u);
}

}  // namespace morvi::paddle_test
