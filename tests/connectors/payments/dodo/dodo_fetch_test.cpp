#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/payments/dodo/dodo_fixture.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/state_answer.h"
#include "support/thrown_error.h"

namespace morvi::dodo_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

Json payment(const std::string& id, Json amount, Json currency, int offset = 0, Json extra = Json::object()) {
  Json item = {{"payment_id", id}, {"status", "succeeded"}, {"created_at", stamp(offset)}};
  if (!amount.is_null()) item["total_amount"] = amount;
  if (!currency.is_null()) item["currency"] = currency;
  item.update(extra);
  return item;
}

Json plan(Json amount, Json currency, Json extra = Json::object()) {
  Json item = {{"status", "active"}, {"recurring_pre_tax_amount", std::move(amount)}};
  if (!currency.is_null()) item["currency"] = currency;
  item.update(extra);
  return item;
}

class DodoFetchTest : public DodoTest {
 protected:
  // Kept entries that name no settlement: these payments count in their own amounts, unlooked-up.
  void noSettlements(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) cache->setKV("dodo:pay:" + id, "none");
  }
};

TEST_F(DodoFetchTest, OnlyTheListsTheBatchNeedsAreRead) {
  struct Case {
    const char* name;
    std::vector<Query> queries;
    std::string externalId;
    std::vector<std::string> sent;
  };
  const std::string since59 = "created_at_gte=" + std::string(HTTP::encode(internetTimeText(localDay(-59))));
  const std::string since13 = "created_at_gte=" + std::string(HTTP::encode(internetTimeText(localDay(-13))));
  for (const Case& c : std::vector<Case>{
           {"mrr only",
            {query("mrr", QueryKind::total)},
            "all",
            {"/subscriptions?status=active&page_size=100&page_number=0"}},
           {"two ranges, one read",
            {query("orders", QueryKind::total), query("gross_volume", QueryKind::total, "30d")},
            "all",
            {"/payments?" + since59 + "&status=succeeded&page_size=100&page_number=0"}},
           {"a brand",
            {query("orders", QueryKind::series), query("new_customers", QueryKind::total),
             query("active_subscriptions", QueryKind::total)},
            "br_1",
            {"/payments?" + since13 + "&status=succeeded&brand_id=br_1&page_size=100&page_number=0",
             "/subscriptions?status=active&brand_id=br_1&page_size=100&page_number=0"}},
           {"customers of the business",
            {query("new_customers", QueryKind::total)},
            "all",
            {"/customers?" + since13 + "&page_size=100&page_number=0"}},
           {"nothing", {}, "all", {}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    quietLists();
    EXPECT_EQ(fetch(c.queries, c.externalId).size(), c.queries.size());
    EXPECT_EQ(queriesSent(), c.sent);
    for (const auto& request : fake().requests())
      EXPECT_EQ(request.header("authorization"), "Bearer dodo_live_key");
  }
  EXPECT_EQ(since59.substr(0, 25), "created_at_gte=2026-03-16");  // 00:00 Berlin is 23:00 UTC the day before
}

TEST_F(DodoFetchTest, RevenueCountsSettledMajorUnitsOfSucceededPayments) {
  fake().reply(
      "GET", kDodoLive, "/payments",
      page({payment("pay_usd", 5000, "USD"), payment("pay_jpy", 5000, "JPY", -1),
            payment("pay_eur", 5000, "EUR", -1),
            payment("pay_failed", 9999, "USD", 0, {{"status", "failed"}}),
            payment("pay_other", 9999, "USD", 0, {{"brand_id", "br_2"}}),
            payment("pay_mine", 100, "usd", 0, {{"brand_id", "br_1"}}), payment("pay_nocur", 9999, nullptr),
            payment("pay_notime", 9999, "USD", 0, {{"created_at", "soon"}}),
            payment("pay_noamount", nullptr, "USD", -2)}));
  cache->setKV("dodo:pay:pay_eur", "5400.0|USD");
  cache->setKV("dodo:pay:pay_jpy", "5000.0|JPY");
  noSettlements({"pay_usd", "pay_mine", "pay_noamount", "pay_nocur", "pay_notime"});
  const std::vector<Query> batch = {query("gross_volume", QueryKind::total),
                                    query("orders", QueryKind::total),
                                    query("gross_volume", QueryKind::series)};
  const auto results = fetch(batch, "br_1");
  EXPECT_EQ(summary(results.at(batch[0].key())),
            "ok 105 prev 0 USD note: Shown in USD only. Not included: JPY.");
  EXPECT_EQ(summary(results.at(batch[1].key())), "ok 5 prev 0");
  EXPECT_EQ(points(results.at(batch[2].key())), (std::vector<double>{0, 0, 0, 0, 0, 54, 51}));
  EXPECT_TRUE(sentTo("/payments/pay_usd").empty());
}

TEST_F(DodoFetchTest, UnknownSettlementsAreLookedUpAndKept) {
  fake().reply("GET", kDodoLive, "/payments", page({payment("pay_1", 5000, "EUR")}));
  fake().reply("GET", kDodoLive, "/payments/pay_1",
               FakeReply::json({{"settlement_amount", 5400}, {"settlement_currency", "USD"}}));
  EXPECT_EQ(summary(fetch({query("gross_volume", QueryKind::total)}).begin()->second), "ok 54 prev 0 USD");
  EXPECT_EQ(cache->kv("dodo:pay:pay_1"), "5400.0|USD");
}

TEST_F(DodoFetchTest, ThirtyFullPagesMakeThePaymentFiguresPartial) {
  // Each page brings payments of its own, as a listing that pages as asked does.
  const auto id = [](int page, int i) { return "pay_" + std::to_string(page) + "_" + std::to_string(i); };
  std::vector<std::string> ids;
  for (int p = 0; p < 30; ++p) {
    for (int i = 0; i < 100; ++i) ids.push_back(id(p, i));
  }
  noSettlements(ids);
  fake().replyEachPage("GET", kDodoLive, "/payments", [&](int answered) {
    Json items = Json::array();
    for (int i = 0; i < 100; ++i) items.push_back(payment(id(answered, i), 100, i % 2 ? "USD" : "EUR"));
    return page(items);
  });
  const Query revenue = query("gross_volume", QueryKind::total);
  const Query orders = query("orders", QueryKind::total);
  const auto results = fetch({revenue, orders});
  // The cut comes first, and the money keeps its note on the currency it leaves out.
  EXPECT_EQ(results.at(revenue.key()).note,
            "More than 3,000 payments in this period; the total is partial. Shown in USD only. Not "
            "included: EUR.");
  EXPECT_EQ(results.at(orders.key()).note, "More than 3,000 payments in this period; the total is partial.");
  EXPECT_EQ(fake().requests().size(), 30u);
}

TEST_F(DodoFetchTest, ThirtyFullPagesOfCustomersOrSubscriptionsSayTheFigureIsCut) {
  const Json customers(100, Json{{"created_at", stamp(0)}});
  const Json plans(100, plan(1000, "USD"));
  fake().replyAlways("GET", kDodoLive, "/customers", page(customers));
  fake().replyAlways("GET", kDodoLive, "/subscriptions", page(plans));
  const std::vector<Query> batch = {query("new_customers", QueryKind::total),
                                    query("active_subscriptions", QueryKind::total),
                                    query("mrr", QueryKind::total)};
  const auto results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[0].key())),
            "ok 3000 note: More than 3,000 customers in this period; the count is partial.");
  EXPECT_EQ(summary(results.at(batch[1].key())),
            "ok 3000 note: Counts the first 3,000 active subscriptions only.");
  EXPECT_EQ(summary(results.at(batch[2].key())),
            "ok 30000 USD note: Counts the first 3,000 active subscriptions only.");
}

// A busy business that sells the same every day: Dodo Payments lists its payments and customers
// newest first, and the connector reads 30 pages of 100 at most. A reading that stops inside the
// period before leaves the figure without a previous value; one that stops inside the period keeps
// its cut note, and its chart starts at the first day read whole.
TEST_F(DodoFetchTest, ABusyBusinessComparesOnlyWithAPeriodBeforeReadWhole) {
  // An item of https://docs.dodopayments.com/api-reference/payments/get-payments (trimmed), as a
  // payment of 10.00 USD.
  const Json payment = Json::parse(R"({
    "brand_id": "br_1", "created_at": "2023-11-07T05:31:56Z", "currency": "USD",
    "customer": {"customer_id": "cus_1", "email": "ada@example.com", "name": "Ada"},
    "payment_id": "pay_1", "payment_method": "card", "status": "succeeded", "total_amount": 1000})");
  // An item of https://docs.dodopayments.com/api-reference/customers/get-customers (trimmed).
  const Json customer = Json::parse(R"({
    "business_id": "bus_1", "created_at": "2023-11-07T05:31:56Z", "customer_id": "cus_1",
    "email": "ada@example.com", "name": "Ada"})");
  const std::string noComparison = ", inside the period before, so there is no comparison.";
  struct Case {
    const char* name;
    std::string list;
    int perDay;
    std::string range;
    std::string total;
    std::vector<double> chart;
    std::optional<std::string> chartNote;
  };
  for (const Case& c : std::vector<Case>{
           {"cut inside the week before", "/payments", 300, "7d",
            "ok 21000 USD note: Dodo Payments' list stopped at 3,000 payments" + noComparison,
            std::vector<double>(7, 300), std::nullopt},
           {"cut inside the month", "/payments", 310, "30d",
            "ok 30000 USD note: More than 3,000 payments in this period; the total is partial.",
            std::vector<double>(9, 310),
            "More than 3,000 payments in this period; the total is partial and the chart starts at the first "
            "day read whole."},
           {"a quiet business, read whole", "/payments", 20, "7d", "ok 1400 prev 1400 USD",
            std::vector<double>(7, 20), std::nullopt},
           {"customers cut inside the week before", "/customers", 300, "7d",
            "ok 2100 note: Dodo Payments' list stopped at 3,000 customers" + noComparison,
            std::vector<double>(7, 300), std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    const bool payments = c.list == "/payments";
    const std::string idKey = payments ? "payment_id" : "customer_id";
    const Query total = query(payments ? "gross_volume" : "new_customers", QueryKind::total, c.range);
    const Query chart = query(payments ? "orders" : "new_customers", QueryKind::series, c.range);
    // The period, the one before and a day before both.
    const std::vector<double> sales = steadySales(c.perDay, 2 * total.days() + 1);
    std::vector<Json> items;
    std::vector<std::string> ids;
    for (size_t n = 0; n < sales.size(); ++n) {
      Json item = payments ? payment : customer;
      ids.push_back(item[idKey].get<std::string>() + "_" + std::to_string(n));
      item[idKey] = ids.back();
      item["created_at"] = internetTimeText(sales[n]);
      items.push_back(std::move(item));
    }
    if (payments) noSettlements(ids);
    listNewestFirst(c.list, std::move(items));
    const auto results = fetch({total, chart});
    EXPECT_EQ(summary(results.at(total.key())), c.total);
    EXPECT_EQ(points(results.at(chart.key())), c.chart);
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
  }
}

// Dodo gives "total_amount" in the smallest unit of the currency: fils for the Kuwaiti dinar.
TEST_F(DodoFetchTest, ThreeDecimalCurrenciesAreCountedInThousandths) {
  // An item of https://docs.dodopayments.com/api-reference/payments/get-payments (trimmed).
  Json item = Json::parse(R"({
    "brand_id": "br_1", "created_at": "2023-11-07T05:31:56Z", "currency": "KWD",
    "customer": {"customer_id": "cus_1", "email": "ada@example.com", "name": "Ada"},
    "payment_id": "pay_kwd", "payment_method": "card", "status": "succeeded", "total_amount": 25000})");
  item["created_at"] = stamp(0);
  fake().reply("GET", kDodoLive, "/payments", page({item}));
  noSettlements({"pay_kwd"});
  EXPECT_EQ(summary(fetch({query("gross_volume", QueryKind::total)}, "br_1").begin()->second),
            "ok 25 prev 0 KWD");
}

TEST_F(DodoFetchTest, APeriodWithoutPaymentsIsZeroDollars) {
  quietLists();
  const auto results = fetch({query("gross_volume", QueryKind::total), query("orders", QueryKind::series)});
  EXPECT_EQ(summary(results.at(query("gross_volume", QueryKind::total).key())), "ok 0 prev 0 USD");
  EXPECT_EQ(results.at(query("orders", QueryKind::series).key()).status, "ok");
}

TEST_F(DodoFetchTest, CustomersAreCountedPerBusinessFromSinceOn) {
  fake().reply("GET", kDodoLive, "/customers",
               page({{{"created_at", stamp(0)}},
                     {{"created_at", stamp(-7)}},
                     {{"created_at", internetTimeText(localDay(-13) - 60)}},
                     {{"created_at", 5}},
                     Json::object()}));
  EXPECT_EQ(summary(fetch({query("new_customers", QueryKind::total)}).begin()->second), "ok 1 prev 1");

  fake().reset();
  const QueryResult brand = fetch({query("new_customers", QueryKind::total)}, "br_1").begin()->second;
  EXPECT_EQ(brand.error,
            "Dodo counts customers per business. Use the whole-business project for this metric.");
  EXPECT_EQ(brand.unit, MetricUnit::count);
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(DodoFetchTest, SubscriptionsGiveMonthlyRevenueInTheMainCurrency) {
  fake().reply(
      "GET", kDodoLive, "/subscriptions",
      page({plan(12000, "USD", {{"payment_frequency_interval", "Year"}, {"quantity", 2}}),
            plan(500, "usd", {{"quantity", 0}}), plan(1000, nullptr),
            plan(700, "EUR", {{"payment_frequency_interval", "Week"}, {"payment_frequency_count", 2}}),
            plan(9999, "USD", {{"status", "cancelled"}}), plan(9999, "USD", {{"brand_id", "br_2"}})}));
  const std::vector<Query> batch = {query("mrr", QueryKind::total),
                                    query("active_subscriptions", QueryKind::series)};
  const auto results = fetch(batch, "br_1");
  EXPECT_EQ(summary(results.at(batch[0].key())), "ok 35 USD note: Shown in USD only. Not included: EUR.");
  const QueryResult active = results.at(batch[1].key());
  EXPECT_EQ(points(active), (std::vector<double>{0, 0, 0, 0, 0, 0, 4}));
  EXPECT_EQ(active.note, std::string(kTrendBuildsUp));
  EXPECT_EQ(cache->daily("prj_dodo01", "mrr", localKey(0), localKey(0)).front().value, 35);
}

TEST_F(DodoFetchTest, AnyFailedListFailsTheWholeFetch) {
  fake().reply("GET", kDodoLive, "/payments", page(Json::array()));
  fake().reply("GET", kDodoLive, "/customers", FakeReply::rateLimited("60"));
  expectError(thrownError([&] {
                fetch({query("orders", QueryKind::total), query("new_customers", QueryKind::total)});
              }),
              {FakeReply{}, Kind::rateLimited, "Dodo Payments is rate limiting requests.", 60});
  fake().reset();
  fake().reply("GET", kDodoLive, "/subscriptions", FakeReply::json({{"message", "denied"}}, 403));
  expectError(thrownError([&] { fetch({query("mrr", QueryKind::total)}); }),
              {FakeReply{}, Kind::auth, "Dodo Payments refused the credentials: denied", std::nullopt});

  FetchContext keyless = at();
  keyless.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project("all"), {}, keyless); }),
              {FakeReply{}, Kind::auth, "The Dodo Payments key is missing.", std::nullopt});
}

TEST_F(DodoFetchTest, MetricsOfOtherSourcesAreNotOffered) {
  const QueryResult net = fetch({query("net_volume", QueryKind::total)}).begin()->second;
  EXPECT_EQ(net.error, "This source does not offer that metric in this shape.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::dodo_test
