#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "connectors/revenue/lemonsqueezy/lemonsqueezy_fixture.h"
#include "connectors/shared/internet_time.h"
#include "support/browser.h"

namespace morvi::lemonsqueezy_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kStoreQuery = "filter%5Bstore_id%5D=9";

class LemonSqueezyFetchTest : public LemonSqueezyTest {
 protected:
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           const std::string& currency = "USD") {
    ProjectRecord store = project("9");
    if (!currency.empty()) store.meta["currency"] = currency;
    return connector.fetch(store, queries, at());
  }

  static std::string pageQuery(const std::string& filters, int number) {
    return filters + "&page%5Bnumber%5D=" + std::to_string(number) + "&page%5Bsize%5D=100";
  }

  // Records carry ids of their own, as in Lemon Squeezy's listings.
  static inline int made = 0;

  static std::pair<std::string, Json> order(double time, Json attributes) {
    attributes["created_at"] = internetTimeText(time);
    if (!attributes.contains("status")) attributes["status"] = "paid";
    return {"o" + std::to_string(++made), std::move(attributes)};
  }

  static std::pair<std::string, Json> active(std::optional<Json> priceId,
                                             std::optional<Json> quantity = std::nullopt) {
    Json attributes{{"status", "active"}};
    if (priceId) {
      attributes["first_subscription_item"] = {{"price_id", *priceId}};
      if (quantity) attributes["first_subscription_item"]["quantity"] = *quantity;
    }
    return {"s" + std::to_string(++made), std::move(attributes)};
  }

  // The MRR of a "today" total in a store of that currency, with the prices' replies by id.
  QueryResult mrrOf(const std::vector<std::pair<std::string, Json>>& subscriptions,
                    const std::map<std::string, FakeReply>& prices, const std::string& currency = "USD") {
    fake().reset();
    cache->wipe();
    fake().reply("GET", kLemonHost, "/v1/subscriptions", listing(subscriptions));
    for (const auto& [id, reply] : prices) fake().reply("GET", kLemonHost, "/v1/prices/" + id, reply);
    const Query mrr = query("mrr", QueryKind::total, "today");
    return fetch({mrr}, currency).at(mrr.key());
  }

  // Every page of a longer listing: the records again, their ids made the page's own.
  static void replyEveryPage(const std::string& path,
                             const std::vector<std::pair<std::string, Json>>& records, const Json& lastPage) {
    fake().replyEachPage("GET", kLemonHost, path, [=](int answered) {
      auto paged = records;
      for (auto& [id, attributes] : paged) id += "-page" + std::to_string(answered);
      return listing(paged, lastPage);
    });
  }

  // Lemon Squeezy's listing at `path` of `records`, newest first: the page each request names, a
  // hundred records a page, with the listing's last page.
  static void replyNewestFirst(const std::string& path, std::vector<std::pair<std::string, Json>> records) {
    const auto held = std::make_shared<const std::vector<std::pair<std::string, Json>>>(std::move(records));
    fake().replyBy("GET", kLemonHost, path, [held](const RecordedRequest& request) {
      size_t number = 0;
      for (const auto& [name, value] : browser::items(request.query)) {
        if (name == "page[number]") number = std::stoul(value);
      }
      std::vector<std::pair<std::string, Json>> page;
      for (size_t k = (number - 1) * 100; k < std::min(held->size(), number * 100); ++k)
        page.push_back((*held)[k]);
      return listing(page, (held->size() + 99) / 100);
    });
  }

  static FakeReply monthly(double unit, const std::string& interval = "month", double count = 1) {
    return price(
        {{"unit_price", unit}, {"renewal_interval_unit", interval}, {"renewal_interval_quantity", count}});
  }
};

TEST_F(LemonSqueezyFetchTest, OrdersGiveRevenueOrdersRefundsAndProducts) {
  const double yesterday = localDay(-1) + 12 * 3600;
  fake().reply(
      "GET", kLemonHost, "/v1/orders",
      listing(
          {order(yesterday,
                 {{"total_usd", 1250}, {"tax_usd", 250}, {"first_order_item", {{"product_name", "Pro"}}}}),
           order(yesterday, {{"total_usd", 1250},
                             {"status", "refunded"},
                             {"refunded_amount_usd", 1250},
                             {"refunded_at", internetTimeText(localDay(0) + 60)}}),
           order(yesterday, {{"total_usd", 1000}, {"status", "refunded"}, {"refunded", true}}),
           order(yesterday, {{"total_usd", 1000}, {"refunded", true}, {"refunded_amount_usd", 0}}),
           order(yesterday,
                 {{"total_usd", "800"}, {"status", "partial_refund"}, {"refunded_amount_usd", "300"}}),
           order(yesterday, {{"total_usd", 9900}, {"status", "pending"}}),
           order(yesterday, {{"total_usd", 9900}, {"status", nullptr}}),
           {"o-undated", {{"total_usd", 9900}, {"status", "paid"}}},
           order(localDay(-2) + 23.5 * 3600, {{"total_usd", 500}})},
          2));
  // Lemon Squeezy lists orders newest first: the page whose last order stands before the batch's
  // days is the last one read, though it says more pages follow.
  fake().reply(
      "GET", kLemonHost, "/v1/orders",
      listing({order(localDay(-3), {{"total_usd", 100}}), order(localDay(-13) - 1, {{"total_usd", 100}}),
               order(localDay(-14), {{"total_usd", 100}})},
              5));
  const Query revenue = query("gross_volume", QueryKind::series);
  const Query orders = query("orders", QueryKind::total);
  const Query refunds = query("refunds", QueryKind::series);
  const Query top = query("gross_volume", QueryKind::list, "7d", "products");
  const auto results = fetch({revenue, orders, refunds, top, query("visitors", QueryKind::total)});

  const QueryResult& gross = results.at(revenue.key());
  EXPECT_EQ(gross.series->at(5).v, 10 + 12.5 + 10 + 10 + 8);
  EXPECT_EQ(gross.series->at(4).v, 5);
  EXPECT_EQ(gross.series->at(3).v, 1);
  EXPECT_EQ(gross.currency, "USD");
  EXPECT_EQ(results.at(orders.key()).value, 7);
  EXPECT_FALSE(results.at(orders.key()).note.has_value());
  const QueryResult& refunded = results.at(refunds.key());
  EXPECT_EQ(refunded.series->at(6).v, 12.5);
  EXPECT_EQ(refunded.series->at(5).v, 10 + 3);
  EXPECT_EQ(refunded.note, "Refunds of orders placed before the period are not included.");
  EXPECT_EQ(results.at(top.key()).rows,
            (std::vector<Row>{{.label = "Product", .value = 46.5}, {.label = "Pro", .value = 10}}));

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, pageQuery(kStoreQuery, 1));
  EXPECT_EQ(sent[1].query, pageQuery(kStoreQuery, 2));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ls-key");
}

TEST_F(LemonSqueezyFetchTest, ThirtyPagesAtMost) {
  const Query total = query("orders", QueryKind::total, "today");
  const Query customers = query("new_customers", QueryKind::total, "today");
  replyEveryPage("/v1/orders", {order(localDay(0), {})}, 31);
  replyEveryPage("/v1/customers",
                 {{"c", {{"created_at", internetTimeText(localDay(0))}}}, {"c-undated", Json::object()}},
                 "31");
  const auto results = fetch({customers, total});
  EXPECT_EQ(results.at(total.key()).value, 30);
  EXPECT_EQ(results.at(total.key()).note, "More than 30 orders in this period; the total is partial.");
  EXPECT_EQ(results.at(customers.key()).value, 30);
  EXPECT_EQ(results.at(customers.key()).note, "More than 30 customers in this period; the count is partial.");
  EXPECT_EQ(fake().requests().size(), 60u);
  EXPECT_EQ(fake().requests()[30].path, "/v1/customers");

  fake().reset();
  replyEveryPage("/v1/subscriptions", {active(std::nullopt)}, 31);
  const Query count = query("active_subscriptions", QueryKind::total, "today");
  const QueryResult counted = fetch({count}).at(count.key());
  EXPECT_EQ(counted.value, 30);
  EXPECT_EQ(counted.note, "Counts the first 30 active subscriptions only.");
}

TEST_F(LemonSqueezyFetchTest, MonthlyRecurringRevenueFromPrices) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Json>> subscriptions;
    std::map<std::string, FakeReply> prices;
    std::string currency;
    double value;
    std::optional<std::string> note;
  };
  const std::vector<Case> cases{
      {"quantity 0, none and 3",
       {active(1, 0), active(1), active(1, 3)},
       {{"1", monthly(1000)}},
       "USD",
       50,
       {}},
      {"intervals",
       {active(1), active(2), active(3), active(4), active(5)},
       {{"1", monthly(1200, "YEAR")},
        {"2", monthly(1200, "month", 3)},
        {"3", monthly(1200, "week")},
        {"4", monthly(1200, "day", 2)},
        {"5", monthly(1200, "month", 0)}},
       "USD",
       1 + 4 + 52.1775 + 182.625 + 12,
       {}},
      {"zero-decimal store", {active(1)}, {{"1", monthly(1000)}}, "JPY", 1000, {}},
      {"no store currency", {active(1)}, {{"1", monthly(1000)}}, "", 10, {}},
      {"one without an item",
       {active(std::nullopt),
        active(1),
        {"s-cancelled", {{"status", "cancelled"}, {"first_subscription_item", {{"price_id", 1}}}}}},
       {{"1", monthly(1000)}},
       "USD",
       10,
       "1 subscription with usage based or tiered pricing is not in this MRR."},
      {"unpriced and deleted prices",
       {active(1), active(2), active(2), active(3), active("x")},
       {{"1", price({{"unit_price", nullptr}})}, {"2", FakeReply::json({}, 404)}, {"3", monthly(1000)}},
       "USD",
       10,
       "2 subscriptions with usage based or tiered pricing are not in this MRR. Lemon Squeezy no longer "
       "finds price 2, "
       "so 2 subscriptions are not in this MRR."},
      {"none", {}, {}, "USD", 0, {}},
  };
  for (const Case& c : cases) {
    const QueryResult result = mrrOf(c.subscriptions, c.prices, c.currency);
    EXPECT_DOUBLE_EQ(*result.value, c.value) << c.name;
    EXPECT_EQ(result.currency, c.currency.empty() ? "USD" : c.currency) << c.name;
    EXPECT_EQ(result.note, c.note) << c.name;
    EXPECT_EQ(fake().requests().front().query,
              pageQuery(std::string(kStoreQuery) + "&filter%5Bstatus%5D=active", 1))
        << c.name;
  }
  EXPECT_EQ(fake().requests().size(), 1u);

  // A price deleted at Lemon Squeezy no longer fails the store's whole batch.
  mrrOf({active(1), active(2)}, {{"1", monthly(1000)}, {"2", FakeReply::json({}, 404)}});
  fake().reply("GET", kLemonHost, "/v1/subscriptions", listing({active(1), active(2), active(3)}));
  fake().reply("GET", kLemonHost, "/v1/prices/2", FakeReply::json({}, 404));
  fake().reply("GET", kLemonHost, "/v1/prices/3", FakeReply::json({}, 404));
  const Query both = query("mrr", QueryKind::total, "today");
  const Query count = query("active_subscriptions", QueryKind::series, "today");
  const auto results = fetch({both, count});
  EXPECT_EQ(results.at(both.key()).value, 10);
  EXPECT_EQ(results.at(both.key()).note,
            "Lemon Squeezy no longer finds prices 2, 3, so 2 subscriptions are not in this MRR.");
  EXPECT_EQ(results.at(count.key()).value, 3);
}

// A store that ignores the page number answers every page with the first one again: its orders
// count once, and the figure says it is partial.
TEST_F(LemonSqueezyFetchTest, PagesThatIgnoreTheNumberCountTheirOrdersOnce) {
  // The reply of https://docs.lemonsqueezy.com/api/orders/list-all-orders (trimmed), its last page
  // moved on so that more pages follow.
  const Json orders = {
      {"meta",
       {{"page",
         {{"currentPage", 1}, {"from", 1}, {"lastPage", 3}, {"perPage", 10}, {"to", 10}, {"total", 30}}}}},
      {"data",
       {{{"type", "orders"},
         {"id", "1"},
         {"attributes",
          {{"store_id", 1},
           {"order_number", 1},
           {"currency", "USD"},
           {"subtotal_usd", 999},
           {"tax_usd", 200},
           {"total_usd", 1199},
           {"status", "paid"},
           {"refunded", false},
           {"refunded_at", nullptr},
           {"created_at", "2021-08-17T09:45:53.000000Z"}}}}}}};
  fake().replyAlways("GET", kLemonHost, "/v1/orders", FakeReply::json(orders));
  const Query count = query("orders", QueryKind::total, "today");
  const QueryResult counted =
      connector.fetch(project("9"), {count}, at(*internetTime("2021-08-17T12:00:00Z"))).at(count.key());
  EXPECT_EQ(counted.value, 1);
  EXPECT_EQ(counted.note,
            "Counted 1 of this period's orders before Lemon Squeezy repeated a page; the total is partial.");
  EXPECT_EQ(fake().requests().size(), 2u);
}

// Lemon Squeezy lists orders newest first, so the 30 pages a fetch reads end at its oldest days: a
// figure compares with the period before only when those pages reached back past it, and a chart
// leaves out the days they did not read whole. $10 orders, the same number every day: the right
// change is none.
TEST_F(LemonSqueezyFetchTest, ThirtyPagesOfOrdersAnswerOnlyForTheDaysTheyReadWhole) {
  // An order of https://docs.lemonsqueezy.com/api/orders/list-all-orders (trimmed), $10 before tax.
  const Json example = {
      {"currency", "USD"},      {"subtotal_usd", 1000},
      {"tax_usd", 200},         {"total_usd", 1200},
      {"status", "paid"},       {"refunded", false},
      {"refunded_at", nullptr}, {"first_order_item", {{"product_name", "Test Limited License for 2 years"}}}};
  struct Case {
    const char* name;
    int perDay;
    double value;
    std::optional<double> previous;
    std::optional<std::string> note;
    int chartFrom;
    std::optional<std::string> chartNote;
    size_t requests;
  };
  const std::vector<Case> cases{
      {"cut inside the period before", 300, 21000, std::nullopt,
       "Lemon Squeezy's list stopped at 3,000 orders, inside the period before, so there is no comparison.",
       -6, std::nullopt, 30},
      {"cut inside the current period", 700, 30000, std::nullopt,
       "More than 3,000 orders in this period; the total is partial.", -3,
       "More than 3,000 orders in this period; the total is partial and the chart starts at the first day "
       "read whole.",
       30},
      // The fifteenth page reaches before the period before, which ends the walk.
      {"read whole", 100, 7000, 7000, std::nullopt, -6, std::nullopt, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    // Twenty days of orders.
    const int listed = 20 * c.perDay;
    std::vector<std::pair<std::string, Json>> orders;
    for (int k = 0; k < listed; ++k) {
      Json attributes = example;
      attributes["created_at"] = internetTimeText(newestFirst(k, c.perDay));
      orders.emplace_back(std::to_string(listed - k), std::move(attributes));
    }
    replyNewestFirst("/v1/orders", std::move(orders));
    const Query total = query("gross_volume", QueryKind::total);
    const Query chart = query("gross_volume", QueryKind::series);
    const auto results = fetch({total, chart});

    const QueryResult& figure = results.at(total.key());
    EXPECT_EQ(figure.value, c.value);
    EXPECT_EQ(figure.previous, c.previous);
    EXPECT_EQ(figure.note, c.note);
    EXPECT_EQ(results.at(chart.key()).series, flat(c.chartFrom, 10.0 * c.perDay));
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), c.requests);
    for (size_t page = 0; page < sent.size(); ++page)
      EXPECT_EQ(sent[page].query, pageQuery(kStoreQuery, static_cast<int>(page) + 1));
  }
}

// A record sent out of Lemon Squeezy's order, newest first, neither ends the walk nor hides the
// records after it, and one older than the days asked counts nowhere: the sixth of twenty days of
// orders or customers, a steady number a day, is 40 days old. Orders and customers trimmed from
// https://docs.lemonsqueezy.com/api/orders/list-all-orders and
// https://docs.lemonsqueezy.com/api/customers/retrieve-customer.
TEST_F(LemonSqueezyFetchTest, ARecordOutOfOrderNeverEndsTheWalk) {
  const Json order = {{"currency", "USD"}, {"subtotal_usd", 1000}, {"tax_usd", 200},
                      {"total_usd", 1200}, {"status", "paid"},     {"refunded", false}};
  const Json customer = {{"store_id", 1},
                         {"name", "John Doe"},
                         {"status", "subscribed"},
                         {"country", "US"},
                         {"test_mode", false}};
  struct Case {
    const char* name;
    std::string path;
    std::string metric;
    int perDay;
    double value;
    std::optional<double> previous;
    std::optional<std::string> note;
    size_t requests;
  };
  const std::vector<Case> cases{
      {"orders cut at 30 pages", "/v1/orders", "gross_volume", 700, 29990, std::nullopt,
       "More than 2,999 orders in this period; the total is partial.", 30},
      {"customers cut at 30 pages", "/v1/customers", "new_customers", 700, 2999, std::nullopt,
       "More than 2,999 customers in this period; the count is partial.", 30},
      {"orders read whole", "/v1/orders", "gross_volume", 100, 6990, 7000, std::nullopt, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    std::vector<std::pair<std::string, Json>> records;
    for (int k = 0; k < 20 * c.perDay; ++k) {
      Json attributes = c.path == "/v1/orders" ? order : customer;
      attributes["created_at"] = internetTimeText(k == 5 ? localDay(-40) : newestFirst(k, c.perDay));
      records.emplace_back(std::to_string(k + 1), std::move(attributes));
    }
    replyNewestFirst(c.path, std::move(records));
    const Query total = query(c.metric, QueryKind::total);
    const QueryResult figure = fetch({total}).at(total.key());
    EXPECT_EQ(figure.value, c.value);
    EXPECT_EQ(figure.previous, c.previous);
    EXPECT_EQ(figure.note, c.note);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

TEST_F(LemonSqueezyFetchTest, FailuresFailTheWholeBatch) {
  const Query other = query("visitors", QueryKind::total);
  EXPECT_EQ(fetch({other}).at(other.key()).error, kUnoffered);
  EXPECT_TRUE(fake().requests().empty());
  FetchContext noKey = at();
  noKey.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project("9"), {other}, noKey); }),
              {{}, Kind::auth, "The Lemon Squeezy key is missing.", std::nullopt});

  fake().reply("GET", kLemonHost, "/v1/orders", listing({}));
  fake().reply("GET", kLemonHost, "/v1/customers", listing({}));
  fake().reply("GET", kLemonHost, "/v1/subscriptions", FakeReply::json({}, 500));
  expectError(thrownError([&] {
                fetch({query("mrr", QueryKind::total), query("new_customers", QueryKind::total),
                       query("orders", QueryKind::total)});
              }),
              {{}, Kind::provider, "Lemon Squeezy answered 500.", std::nullopt});
  EXPECT_EQ(fake().requests().size(), 3u);

  fake().reset();
  fake().reply("GET", kLemonHost, "/v1/subscriptions", listing({active(1)}));
  fake().reply("GET", kLemonHost, "/v1/prices/1", FakeReply::rateLimited("9"));
  expectError(thrownError([&] { fetch({query("mrr", QueryKind::total)}); }),
              {{}, Kind::rateLimited, "Lemon Squeezy is rate limiting requests.", 9});
}

}  // namespace morvi::lemonsqueezy_test
