#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/payments/polar/polar_fixture.h"
#include "connectors/shared/internet_time.h"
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

// Polar lists orders and customers newest first, as `sorting=-created_at` asks: the reading ends
// with the page on which the listing comes to stand before the days asked, the one holding the first
// older item when Polar keeps its order. An older item sent early on a page is out of that order: it
// counts nowhere, and neither ends the reading nor hides the items after it.
TEST_F(PolarFetchTest, OnlyPolarsOwnOrderEndsTheReading) {
  Json oldSixth = Json::array();
  for (int i = 0; i < 100; ++i) oldSixth.push_back(order(100, "usd", i == 5 ? -40 : 0));
  const auto customer = [](int offset) { return Json{{"created_at", stamp(offset)}}; };
  const FakeReply customers = page({customer(0), {{"created_at", "bad"}}, customer(-8)}, 5);
  struct Case {
    const char* name;
    std::string list;
    std::vector<FakeReply> pages;
    std::string total;
    size_t requests;
  };
  for (const Case& c : std::vector<Case>{
           // In Polar's order the older order closes the second page, and no third page is asked for.
           {"orders in order",
            "orders",
            {page({order(100, "usd")}, 40), page({order(100, "usd"), order(100, "usd", -14)}, 40)},
            "ok 2 prev 0",
            2},
           {"an older order first on a page",
            "orders",
            {page({order(100, "usd")}, 40), page({order(100, "usd", -14), order(100, "usd")}, 40),
             page({order(100, "usd", -1), order(100, "usd", -15)}, 40)},
            "ok 3 prev 0",
            3},
           {"an order 40 days old sixth on every page of a listing cut at 30 pages", "orders",
            std::vector<FakeReply>(30, page(oldSixth, 31)),
            "ok 2970 note: More than 2,970 orders in this period; the total is partial.", 30},
           // As with orders, the older customer closes the second page.
           {"customers in order",
            "customers",
            {customers, page({customer(-9), customer(-14)}, 5)},
            "ok 1 prev 2",
            2},
           {"an older customer first on a page",
            "customers",
            {customers, page({customer(-14), customer(-9)}, 5), page({customer(-10), customer(-15)}, 5)},
            "ok 1 prev 3",
            3},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const FakeReply& reply : c.pages) fake().reply("GET", kPolarHost, "/v1/" + c.list + "/", reply);
    const std::string metric = c.list == "orders" ? "orders" : "new_customers";
    const Query total = query(metric, QueryKind::total);
    const Query chart = query(metric, QueryKind::series);
    const auto results = fetch({total, chart});
    EXPECT_EQ(summary(results.at(total.key())), c.total);
    EXPECT_EQ(results.at(chart.key()).status, "ok");
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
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

// A busy organization that sells the same every day: its orders and customers are asked newest
// first, and the connector reads 30 pages of 100 at most. A reading that stops inside the period
// before leaves the figure without a previous value; one that stops inside the period keeps its cut
// note on the figure and its top products, and its chart starts at the first day read whole.
TEST_F(PolarFetchTest, ABusyOrganizationComparesOnlyWithAPeriodBeforeReadWhole) {
  // An order of https://docs.polar.sh/api-reference/orders/list (trimmed), paid, of 10.00 USD.
  const Json order = Json::parse(R"({
    "id": "e4b478fa-cd25-4253-9f1f-8a41e6370ede", "created_at": "2023-11-07T05:31:56Z", "status": "paid",
    "paid": true, "subtotal_amount": 1000, "net_amount": 1000, "total_amount": 1000, "currency": "usd",
    "billing_reason": "purchase", "customer_id": "992fae2a-2a17-4b7a-8d9e-e287cf90131b",
    "product": {"id": "d8dd2de1-21b7-4a41-8bc3-ce909c0cfe23", "name": "Pro"}})");
  // A customer of https://docs.polar.sh/api-reference/customers/list (trimmed).
  const Json customer = Json::parse(R"({
    "id": "992fae2a-2a17-4b7a-8d9e-e287cf90131b", "created_at": "2023-11-07T05:31:56Z",
    "email": "ada@example.com", "name": "Ada", "organization_id": "1dbfc517-0bbf-4301-9ba8-555ca42b9737"})");
  const std::string orders = "/v1/orders/";
  const std::string noComparison = ", inside the period before, so there is no comparison.";
  const std::string cut = "More than 3,000 orders in this period; the total is partial.";
  struct Case {
    const char* name;
    std::string list;
    int perDay;
    std::string range;
    std::string total;
    std::vector<double> chart;
    std::optional<std::string> chartNote;
    std::string topProducts;  // its rows and note; none asked of customers
  };
  for (const Case& c : std::vector<Case>{
           {"cut inside the week before", orders, 300, "7d",
            "ok 21000 USD note: Polar's list stopped at 3,000 orders" + noComparison,
            std::vector<double>(7, 300), std::nullopt, "Pro=2100"},
           {"cut inside the month", orders, 310, "30d", "ok 30000 USD note: " + cut,
            std::vector<double>(9, 310),
            "More than 3,000 orders in this period; the total is partial and the chart starts at the first "
            "day read whole.",
            "Pro=3000 note: " + cut},
           {"a quiet organization, read whole", orders, 20, "7d", "ok 1400 prev 1400 USD",
            std::vector<double>(7, 20), std::nullopt, "Pro=140"},
           {"customers cut inside the week before", "/v1/customers/", 300, "7d",
            "ok 2100 note: Polar's list stopped at 3,000 customers" + noComparison,
            std::vector<double>(7, 300), std::nullopt, ""},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    const bool ordered = c.list == orders;
    const Query total = query(ordered ? "gross_volume" : "new_customers", QueryKind::total, c.range);
    const Query chart = query(ordered ? "orders" : "new_customers", QueryKind::series, c.range);
    const Query top = query("orders", QueryKind::list, c.range, "products");
    // The period, the one before and a day before both.
    const std::vector<double> sales = steadySales(c.perDay, 2 * total.days() + 1);
    std::vector<Json> items;
    for (size_t n = 0; n < sales.size(); ++n) {
      Json item = ordered ? order : customer;
      item["id"] = item["id"].get<std::string>() + "_" + std::to_string(n);
      item["created_at"] = internetTimeText(sales[n]);
      items.push_back(std::move(item));
    }
    listNewestFirst(c.list, std::move(items));
    const auto results =
        fetch(ordered ? std::vector<Query>{total, chart, top} : std::vector<Query>{total, chart});
    EXPECT_EQ(summary(results.at(total.key())), c.total);
    EXPECT_EQ(points(results.at(chart.key())), c.chart);
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
    if (!ordered) continue;
    const QueryResult& products = results.at(top.key());
    std::string listed;
    for (const std::string& row : rows(products)) listed += row;
    EXPECT_EQ(listed + (products.note ? " note: " + *products.note : ""), c.topProducts);
  }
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
