#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/payments/polar/polar_fixture.h"
#include "connectors/shared/state_answer.h"
#include "support/thrown_error.h"

namespace morvi::polar_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

Json order(Json amount, Json currency, int offset = 0, Json extra = Json::object()) {
  Json item = {{"created_at", stamp(offset)}, {"paid", true}, {"net_amount", std::move(amount)}};
  if (!currency.is_null()) item["currency"] = currency;
  item.update(extra);
  return item;
}

Json product(const char* name) {
  return {{"product", {{"name", name}}}};
}

std::vector<std::string> rows(const QueryResult& result) {
  std::vector<std::string> out;
  for (const Row& row : result.rows.value_or(std::vector<Row>{})) {
    out.push_back(row.label + "=" + Numbers::formatDouble(row.value));
  }
  return out;
}

using PolarFetchTest = PolarTest;

TEST_F(PolarFetchTest, OnlyTheListsTheBatchNeedsAreRead) {
  struct Case {
    const char* name;
    std::vector<Query> queries;
    std::vector<std::string> sent;
  };
  for (const Case& c : std::vector<Case>{
           {"mrr only",
            {query("mrr", QueryKind::total)},
            {"/v1/subscriptions/?limit=100&page=1&organization_id=org_1&active=true"}},
           {"every list",
            {query("orders", QueryKind::total), query("new_customers", QueryKind::total),
             query("active_subscriptions", QueryKind::series)},
            {"/v1/orders/?limit=100&page=1&organization_id=org_1&sorting=-created_at",
             "/v1/customers/?limit=100&page=1&organization_id=org_1&sorting=-created_at",
             "/v1/subscriptions/?limit=100&page=1&organization_id=org_1&active=true"}},
           {"nothing", {}, {}},
           {"other metrics", {query("refunds", QueryKind::total)}, {}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    quietLists();
    EXPECT_EQ(fetch(c.queries).size(), c.queries.size());
    EXPECT_EQ(queriesSent(), c.sent);
    for (const auto& request : fake().requests())
      EXPECT_EQ(request.header("authorization"), "Bearer polar_oat_abc");
  }
}

TEST_F(PolarFetchTest, PaidOrdersGiveRevenueNetRevenueAndCounts) {
  fake().reply("GET", kPolarHost, "/v1/orders/",
               page({order(10000, "usd", 0, {{"platform_fee_amount", 500}, {"refunded_amount", 2000}}),
                     order(nullptr, "usd", 0, {{"subtotal_amount", 1999}}),
                     order(nullptr, "jpy", -1, {{"subtotal_amount", 1999}}), order(300, nullptr, -1),
                     order(100, "usd", -2, {{"paid", false}, {"status", "paid"}}),
                     order(100, "usd", -2, {{"status", "pending"}}),
                     order(777, "usd", -2, {{"paid", false}, {"status", "pending"}}),
                     order(777, "usd", -2, {{"created_at", "yesterday"}}),
                     order(777, "usd", -2, {{"paid", "true"}})}));
  const std::vector<Query> batch = {query("gross_volume", QueryKind::total),
                                    query("net_volume", QueryKind::total), query("orders", QueryKind::total),
                                    query("orders", QueryKind::series)};
  const auto results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[0].key())),
            "ok 124.99 prev 0 USD note: Shown in USD only. Not included: JPY.");
  EXPECT_EQ(summary(results.at(batch[1].key())),
            "ok 99.99 prev 0 USD note: Shown in USD only. Not included: JPY.");
  EXPECT_EQ(summary(results.at(batch[2].key())), "ok 6 prev 0");
  EXPECT_EQ(points(results.at(batch[3].key())), (std::vector<double>{0, 0, 0, 0, 2, 2, 2}));
}

TEST_F(PolarFetchTest, ReadingStopsAtTheFirstOrderBeforeThePeriod) {
  fake().reply("GET", kPolarHost, "/v1/orders/", page({order(100, "usd")}, 40));
  fake().reply("GET", kPolarHost, "/v1/orders/", page({order(100, "usd", -14), order(100, "usd")}, 40));
  const auto results = fetch({query("orders", QueryKind::total)});
  EXPECT_EQ(summary(results.begin()->second), "ok 1 prev 0");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(PolarFetchTest, ThirtyFullPagesMakeTheOrderFiguresPartial) {
  Json items = Json::array();
  for (int i = 0; i < 100; ++i) items.push_back(order(100, i % 2 ? "usd" : "eur", 0, product("Pro")));
  fake().replyAlways("GET", kPolarHost, "/v1/orders/", page(items, 31));
  const std::vector<Query> batch = {query("gross_volume", QueryKind::total),
                                    query("net_volume", QueryKind::total), query("orders", QueryKind::total),
                                    query("orders", QueryKind::list, "7d", "products")};
  const auto results = fetch(batch);
  // The cut comes first, and the money keeps its note on the currency it leaves out.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(results.at(batch[i].key()).note,
              "More than 3,000 orders in this period; the total is partial. Shown in USD only. Not included: "
              "EUR.");
  }
  EXPECT_EQ(results.at(batch[2].key()).note, "More than 3,000 orders in this period; the total is partial.");
  EXPECT_EQ(results.at(batch[3].key()).note, "More than 3,000 orders in this period; the total is partial.");
  EXPECT_EQ(fake().requests().size(), 30u);

  fake().reset();
  fake().replyAlways("GET", kPolarHost, "/v1/orders/", page(items, 30));
  EXPECT_EQ(fetch({batch[2]}).begin()->second.note, std::nullopt);
}

// A service that ignores the page number answers every page with the first one again: its orders
// count once, and the figure says it is partial.
TEST_F(PolarFetchTest, PagesThatIgnoreTheNumberCountTheirOrdersOnce) {
  fake().replyAlways("GET", kPolarHost, "/v1/orders/",
                     page({order(100, "usd", 0, {{"id", "1dbfc517-0bbf-4301-9ba8-555ca42b9737"}})}, 31));
  const Query count = query("orders", QueryKind::total);
  EXPECT_EQ(summary(fetch({count}).at(count.key())),
            "ok 1 note: Counted 1 of this period's orders before Polar repeated a page; the total is "
            "partial.");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(PolarFetchTest, TopProductsAddOnlyTheMainCurrencysMoney) {
  Json orders = Json::array();
  for (int i = 0; i < 3; ++i) orders.push_back(order(1000, "usd", -i, product("Pro")));
  orders.push_back(order(5000, "jpy", 0, product("Pro")));
  orders.push_back(order(5000, "jpy", -1, product("Yen Only")));
  for (int i = 0; i < 14; ++i) {
    orders.push_back(order(100 * (i + 1), "usd", -1, product(("Item " + std::to_string(100 + i)).c_str())));
  }
  orders.push_back(order(9900, "usd", -10, product("Old")));
  orders.push_back(order(50, "usd", 0, {{"product", {{"name", 3}}}}));
  fake().reply("GET", kPolarHost, "/v1/orders/", page(orders));
  const Query money = query("gross_volume", QueryKind::list, "7d", "products");
  const Query counts = query("orders", QueryKind::list, "7d", "products");
  const auto results = fetch({money, counts});
  const QueryResult byMoney = results.at(money.key());
  EXPECT_EQ(byMoney.status, "ok");
  EXPECT_EQ(byMoney.currency, "USD");
  EXPECT_EQ(byMoney.unit, MetricUnit::currency);
  EXPECT_EQ(rows(byMoney),
            (std::vector<std::string>{"Pro=30", "Item 113=14", "Item 112=13", "Item 111=12", "Item 110=11",
                                      "Item 109=10", "Item 108=9", "Item 107=8", "Item 106=7", "Item 105=6",
                                      "Item 104=5", "Item 103=4"}));
  const QueryResult byCount = results.at(counts.key());
  EXPECT_EQ(byCount.unit, MetricUnit::count);
  EXPECT_EQ(byCount.currency, std::nullopt);
  EXPECT_EQ(rows(byCount).front(), "Pro=4");
  EXPECT_EQ(rows(byCount)[1], "Item 100=1");

  fake().reset();
  quietLists();
  const QueryResult none = fetch({money}).begin()->second;
  EXPECT_EQ(none.status, "empty");
  EXPECT_TRUE(none.rows->empty());
}

TEST_F(PolarFetchTest, CustomersAreCountedBackToSince) {
  fake().reply("GET", kPolarHost, "/v1/customers/",
               page({{{"created_at", stamp(0)}}, {{"created_at", "bad"}}, {{"created_at", stamp(-8)}}}, 5));
  fake().reply("GET", kPolarHost, "/v1/customers/",
               page({{{"created_at", stamp(-14)}}, {{"created_at", stamp(0)}}}, 5));
  const auto results =
      fetch({query("new_customers", QueryKind::total), query("new_customers", QueryKind::series)});
  EXPECT_EQ(summary(results.at(query("new_customers", QueryKind::total).key())), "ok 1 prev 1");
  EXPECT_EQ(results.at(query("new_customers", QueryKind::series).key()).status, "ok");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(PolarFetchTest, SubscriptionsGiveMonthlyRevenueInTheMainCurrency) {
  fake().reply("GET", kPolarHost, "/v1/subscriptions/",
               page({{{"amount", 1000}, {"currency", "usd"}, {"recurring_interval", "month"}},
                     {{"amount", 12000}, {"currency", "usd"}, {"recurring_interval", "year"}}},
                    2));
  fake().reply("GET", kPolarHost, "/v1/subscriptions/",
               page({{{"amount", 1000},
                      {"currency", "eur"},
                      {"recurring_interval", "week"},
                      {"recurring_interval_count", 2}},
                     {{"amount", "500"}}},
                    2));
  const std::vector<Query> batch = {query("mrr", QueryKind::total),
                                    query("active_subscriptions", QueryKind::total),
                                    query("mrr", QueryKind::series)};
  const auto results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[0].key())), "ok 25 USD note: Shown in USD only. Not included: EUR.");
  EXPECT_EQ(summary(results.at(batch[1].key())), "ok 4");
  EXPECT_EQ(results.at(batch[2].key()).note, std::string(kTrendBuildsUp));
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(PolarFetchTest, CustomersAndSubscriptionsCutAtThirtyPagesSaySo) {
  fake().replyAlways("GET", kPolarHost, "/v1/customers/", page({{{"created_at", stamp(0)}}}, 31));
  fake().replyAlways("GET", kPolarHost, "/v1/subscriptions/",
                     page({{{"amount", 1000}, {"currency", "usd"}, {"recurring_interval", "month"}}}, 31));
  const std::vector<Query> batch = {query("new_customers", QueryKind::total),
                                    query("active_subscriptions", QueryKind::total),
                                    query("mrr", QueryKind::total)};
  const auto results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[0].key())),
            "ok 30 note: More than 30 customers in this period; the count is partial.");
  EXPECT_EQ(summary(results.at(batch[1].key())),
            "ok 30 note: Counts the first 30 active subscriptions only.");
  EXPECT_EQ(summary(results.at(batch[2].key())),
            "ok 300 USD note: Counts the first 30 active subscriptions only.");
}

TEST_F(PolarFetchTest, ARefusedListFailsOnlyItsQueries) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  const std::vector<Query> batch = {query("gross_volume", QueryKind::total),
                                    query("orders", QueryKind::list, "7d", "products"),
                                    query("new_customers", QueryKind::total), query("mrr", QueryKind::total)};
  for (const Case& c : std::vector<Case>{
           {"/v1/orders/",
            {"error error: This token cannot read orders.", "error error: This token cannot read orders.",
             "ok 0 prev 0", "ok 0 USD"}},
           {"/v1/customers/",
            {"ok 0 prev 0 USD", "empty", "error error: This token cannot read customers.", "ok 0 USD"}},
           {"/v1/subscriptions/",
            {"ok 0 prev 0 USD", "empty", "ok 0 prev 0",
             "error error: This token cannot read subscriptions."}},
       }) {
    SCOPED_TRACE(c.path);
    fake().reset();
    fake().reply("GET", kPolarHost, c.path, page({order(100, "usd", 0)}, 2));
    fake().reply("GET", kPolarHost, c.path, FakeReply::json({{"detail", "no scope"}}, 403));
    quietLists();
    const auto results = fetch(batch);
    std::vector<std::string> got;
    for (const Query& q : batch) got.push_back(summary(results.at(q.key())));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(PolarFetchTest, OtherFailuresEndTheFetch) {
  for (const ExpectedError& c : std::vector<ExpectedError>{
           {FakeReply::rateLimited("20"), Kind::rateLimited, "Polar is rate limiting requests.", 20},
           {FakeReply::text("x", 500), Kind::provider, "Polar answered 500.", std::nullopt},
           {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
            std::nullopt},
       }) {
    fake().reset();
    quietLists();
    fake().reply("GET", kPolarHost, "/v1/customers/", c.reply);
    expectError(thrownError([&] {
                  fetch({query("orders", QueryKind::total), query("new_customers", QueryKind::total)});
                }),
                c);
  }
  FetchContext tokenless = at();
  tokenless.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project("org_1"), {}, tokenless); }),
              {FakeReply{}, Kind::auth, "The Polar token is missing.", std::nullopt});
}

}  // namespace morvi::polar_test
