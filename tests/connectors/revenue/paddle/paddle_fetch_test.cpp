#include <gtest/gtest.h>

#include <algorithm>

#include "connectors/revenue/paddle/paddle_fixture.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/state_answer.h"
#include "support/browser.h"

namespace morvi::paddle_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kMore = "https://api.paddle.com/x?after=next";

class PaddleFetchTest : public PaddleTest {
 protected:
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, FetchContext ctx) {
    return connector.fetch(project("account"), queries, ctx);
  }
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) { return fetch(queries, at()); }

  static Json refund(double time, Json totals, const std::string& key = "payout_totals") {
    return {{"action", "refund"},
            {"status", "approved"},
            {"created_at", internetTimeText(time)},
            {key, std::move(totals)}};
  }

  static Json subscription(Json items, std::string status = "active") {
    return {{"status", std::move(status)}, {"items", std::move(items)}};
  }

  // A subscription item: a unit price in minor units, its billing cycle and quantity.
  static Json item(double amount, const std::string& currency, const std::string& interval, double frequency,
                   std::optional<double> quantity = std::nullopt) {
    Json line{{"price",
               {{"unit_price",
                 {{"amount", std::to_string(static_cast<long long>(amount))}, {"currency_code", currency}}},
                {"billing_cycle", {{"interval", interval}, {"frequency", frequency}}}}}};
    if (quantity) line["quantity"] = *quantity;
    return line;
  }

  // The refusal of https://developer.paddle.com/errors/shared/forbidden.
  static FakeReply forbidden() {
    return FakeReply::json(
        {{"error",
          {{"type", "request_error"},
           {"code", "forbidden"},
           {"detail", "You aren't permitted to perform this request."},
           {"documentation_url", "https://developer.paddle.com/errors/shared/forbidden"}}}},
        403);
  }

  // The MRR answer of a "today" total for one page of subscriptions.
  QueryResult mrrOf(const Json& subscriptions) {
    fake().reset();
    cache->wipe();
    fake().reply("GET", kPaddleHost, "/subscriptions", page(subscriptions));
    const Query mrr = query("mrr", QueryKind::total, "today");
    return fetch({mrr}).at(mrr.key());
  }
};

TEST_F(PaddleFetchTest, ReadsOnlyTheGroupsTheBatchNeedsInAFixedOrder) {
  const double start = localDay(-13);
  fake().reply(
      "GET", kPaddleHost, "/transactions",
      page(Json::array({{{"status", "completed"},
                         {"billed_at", internetTimeText(localDay(-1) + 60)},
                         {"details", {{"totals", {{"total", 2500}, {"tax", 500}, {"fee", 100}}}}}}})));
  fake().reply(
      "GET", kPaddleHost, "/adjustments",
      page(
          Json::array({refund(localDay(-2), {{"total", 1100}, {"tax", 100}, {"currency_code", "usd"}}),
                       refund(start, {{"total", 1100}, {"tax", 100}, {"currency_code", "jpy"}}),
                       refund(localDay(-3), {{"total", 500}, {"tax", 700}}, "totals"),
                       refund(localDay(-3), {{"total", 9}}, "other"), refund(start - 1, {{"total", 99900}})}),
          kMore));
  fake().reply("GET", kPaddleHost, "/adjustments",
               page(Json::array({refund(start - 1, {{"total", 99900}})}), kMore));
  fake().reply("GET", kPaddleHost, "/customers",
               page(Json::array({{{"created_at", internetTimeText(localDay(0))}},
                                 {{"created_at", internetTimeText(localDay(0) + 5)}},
                                 {{"created_at", "yesterday"}}}),
                    kMore));
  fake().reply("GET", kPaddleHost, "/customers",
               page(Json::array({{{"created_at", internetTimeText(start - 1)}}}), kMore));
  fake().reply("GET", kPaddleHost, "/subscriptions",
               page(Json::array({subscription(Json::array({item(1200, "usd", "year", 1, 2)})),
                                 subscription(Json::array(), "past_due")})));

  const Query net = query("net_volume", QueryKind::total);
  const Query refunds = query("refunds", QueryKind::series, "7d");
  const Query customers = query("new_customers", QueryKind::total, "today");
  const Query active = query("active_subscriptions", QueryKind::total);
  const Query mrr = query("mrr", QueryKind::series, "today");
  const Query other = query("visitors", QueryKind::total);
  const auto results = fetch({mrr, other, customers, active, refunds, net});

  EXPECT_EQ(results.at(net.key()).value, 19);
  EXPECT_EQ(results.at(net.key()).currency, "USD");
  EXPECT_EQ(results.at(refunds.key()).value, 12);
  EXPECT_EQ(results.at(refunds.key()).series->at(3).v, 2);
  EXPECT_EQ(results.at(refunds.key()).note, "Shown in USD only. Not included: JPY.");
  EXPECT_EQ(results.at(customers.key()).value, 2);
  EXPECT_EQ(results.at(active.key()).value, 1);
  EXPECT_EQ(results.at(mrr.key()).value, 2);
  EXPECT_EQ(results.at(mrr.key()).note, kTrendBuildsUp);
  EXPECT_EQ(results.at(other.key()).error, kUnoffered);

  std::vector<std::string> order;
  for (const auto& request : fake().requests()) order.push_back(request.path + "?" + request.query);
  EXPECT_EQ(order,
            (std::vector<std::string>{"/transactions?status=completed&billed_at%5BGTE%5D=" + localKey(-14) +
                                          "T22%3A00%3A00Z&order_by=billed_at%5BDESC%5D&per_page=30",
                                      "/adjustments?action=refund&status=approved&per_page=50",
                                      "/adjustments?action=refund&status=approved&per_page=50&after=next",
                                      "/customers?per_page=200", "/customers?per_page=200&after=next",
                                      "/subscriptions?status=active&per_page=200"}));
  EXPECT_TRUE(cache->kv("paddle:ledger:prj_paddle").has_value());
}

TEST_F(PaddleFetchTest, MonthlyRecurringRevenueFromActiveSubscriptions) {
  struct Case {
    const char* name;
    Json subscriptions;
    double value;
    std::string currency;
    std::optional<std::string> note;
  };
  Json inherited = subscription(Json::array({item(500, "usd", "day", 1)}));
  inherited["items"][0]["price"].erase("billing_cycle");
  inherited["billing_cycle"] = {{"interval", "week"}, {"frequency", 1}};
  const std::vector<Case> cases{
      {"year, quantity 2",
       Json::array({subscription(Json::array({item(1200, "USD", "year", 1, 2)}))}),
       2,
       "USD",
       {}},
      {"week every 2",
       Json::array({subscription(Json::array({item(1000, "eur", "week", 2)}))}),
       21.740625,
       "EUR",
       {}},
      {"day", Json::array({subscription(Json::array({item(500, "usd", "day", 1)}))}), 152.1875, "USD", {}},
      {"Month and quarter",
       Json::array({subscription(
           Json::array({item(1000, "usd", "Month", 0, 0.5), item(3000, "usd", "quarter", 3)}))}),
       20,
       "USD",
       {}},
      {"zero-decimal",
       Json::array({subscription(Json::array({item(1200, "jpy", "month", 1)}))}),
       1200,
       "JPY",
       {}},
      {"cycle of the subscription", Json::array({inherited}), 5 * 4.348125, "USD", {}},
      {"no price or unit price",
       Json::array(
           {subscription(Json::array({Json::object(), {{"price", {{"billing_cycle", Json::object()}}}}}))}),
       0,
       "USD",
       {}},
      {"USD and EUR",
       Json::array({subscription(Json::array({item(5000, "usd", "month", 1)})),
                    subscription(Json::array({item(10000, "eur", "month", 1)}))}),
       50, "USD", "Shown in USD only. Not included: EUR."},
      {"EUR and GBP",
       Json::array({subscription(Json::array({item(10000, "eur", "month", 1)})),
                    subscription(Json::array({item(30000, "gbp", "month", 1)}))}),
       100, "EUR", "Shown in EUR only. Not included: GBP."},
      {"USD of 0 and EUR",
       Json::array({subscription(Json::array({item(0, "usd", "month", 1)})),
                    subscription(Json::array({item(10000, "eur", "month", 1)}))}),
       100,
       "EUR",
       {}},
      {"none", Json::array(), 0, "USD", {}},
  };
  for (const Case& c : cases) {
    const QueryResult result = mrrOf(c.subscriptions);
    EXPECT_DOUBLE_EQ(*result.value, c.value) << c.name;
    EXPECT_EQ(result.currency, c.currency) << c.name;
    EXPECT_EQ(result.note, c.note) << c.name;
  }
}

TEST_F(PaddleFetchTest, MrrTakesOffTheDiscountInForce) {
  // The active subscription of PaddleHQ/paddle-python-sdk
  // tests/Functional/Resources/Subscriptions/_fixtures/response/full_entity.json (trimmed): ten seats
  // of 30.00 and an addon of 100.00 a month, 400.00 in all. Its discount as
  // PaddleHQ/paddle-node-sdk src/__tests__/mocks/resources/subscriptions.mock.ts shows it, dates
  // moved around today.
  const auto subscription = [](std::optional<Json> discount) {
    const auto item = [](const char* price, const char* product, const char* amount, int quantity) {
      return Json{{"status", "active"},
                  {"quantity", quantity},
                  {"recurring", true},
                  {"price",
                   {{"id", price},
                    {"product_id", product},
                    {"billing_cycle", {{"frequency", 1}, {"interval", "month"}}},
                    {"unit_price", {{"amount", amount}, {"currency_code", "USD"}}}}},
                  {"product", {{"id", "pro_01gsz4t5hdjse780zja8vvr7jg"}, {"name", "ChatApp Pro"}}}};
    };
    return Json{{"id", "sub_01hp463gxfvndqjjyqn2n7tkth"},
                {"status", "active"},
                {"currency_code", "USD"},
                {"billing_cycle", {{"frequency", 1}, {"interval", "month"}}},
                {"items",
                 {item("pri_01gsz8x8sawmvhz1pv30nge1ke", "pro_01gsz4t5hdjse780zja8vvr7jg", "3000", 10),
                  item("pri_01h1vjfevh5etwq3rb416a23h2", "pro_01h1vjes1y163xfj1rh1tkfb65", "10000", 1)}},
                {"discount", discount ? *discount : Json(nullptr)}};
  };
  const auto applied = [](double starts, std::optional<double> ends) {
    return Json{{"id", "dsc_01gv5kpg05xp104ek2fmgjwttf"},
                {"starts_at", internetTimeText(starts)},
                {"ends_at", ends ? Json(internetTimeText(*ends)) : Json(nullptr)}};
  };
  // The discounts of PaddleHQ/paddle-python-sdk
  // tests/Functional/Resources/Discounts/_fixtures/response/full_entity.json (10% off two products)
  // and of PaddleHQ/paddle-node-sdk src/__tests__/mocks/resources/discounts.mock.ts (10.00 off).
  const Json percentage = {
      {"id", "dsc_01gv5kpg05xp104ek2fmgjwttf"},
      {"status", "active"},
      {"type", "percentage"},
      {"mode", "standard"},
      {"amount", "10"},
      {"currency_code", "USD"},
      {"recur", true},
      {"maximum_recurring_intervals", 5},
      {"restrict_to", Json::array({"pro_01gsz4t5hdjse780zja8vvr7jg", "pro_01gsz4s0w61y0pp88528f1wvvb"})}};
  const Json flat = {{"id", "dsc_01gv5kpg05xp104ek2fmgjwttf"},
                     {"status", "active"},
                     {"type", "flat"},
                     {"amount", "1000"},
                     {"currency_code", "USD"},
                     {"recur", true},
                     {"maximum_recurring_intervals", 10},
                     {"restrict_to", Json::array()}};
  Json perSeat = flat;
  perSeat["type"] = "flat_per_seat";
  Json once = flat;
  once["recur"] = false;
  Json inEuros = flat;
  inEuros["currency_code"] = "EUR";
  const double now = afternoon();
  const Json running = applied(now - 40 * 86400, now + 100 * 86400);
  const Json forever = applied(now - 40 * 86400, std::nullopt);
  // https://developer.paddle.com/errors/shared/entity_not_found
  const FakeReply notFound = FakeReply::json(
      {{"error",
        {{"type", "request_error"},
         {"code", "entity_not_found"},
         {"detail", "Entity dsc_01gv5kpg05xp104ek2fmgjwttf not found"},
         {"documentation_url", "https://developer.paddle.com/errors/shared/entity_not_found"}}}},
      404);
  const auto found = [](const Json& discount) {
    return FakeReply::json({{"data", discount}, {"meta", {{"request_id", "badf3eb7"}}}});
  };
  struct Case {
    const char* name;
    Json subscription;
    std::optional<FakeReply> discount;  // the reply to the look-up, none when none is made
    double mrr;
  };
  for (const Case& c : std::vector<Case>{
           {"percentage off the products it names", subscription(running), found(percentage), 370},
           {"a flat amount off every bill", subscription(forever), found(flat), 390},
           {"a flat amount off every seat", subscription(running), found(perSeat), 290},
           {"off the first bill only", subscription(running), found(once), 400},
           {"a fixed amount in another currency", subscription(running), found(inEuros), 400},
           {"a discount Paddle no longer knows", subscription(running), notFound, 400},
           {"ended", subscription(applied(now - 40 * 86400, now - 86400)), std::nullopt, 400},
           {"not begun", subscription(applied(now + 86400, std::nullopt)), std::nullopt, 400},
           {"none", subscription(std::nullopt), std::nullopt, 400},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache->wipe();
    fake().reply("GET", kPaddleHost, "/subscriptions", page({c.subscription, c.subscription}));
    if (c.discount) {
      fake().reply("GET", kPaddleHost, "/discounts/dsc_01gv5kpg05xp104ek2fmgjwttf", *c.discount);
    }
    const Query mrr = query("mrr", QueryKind::total, "today");
    const QueryResult result = fetch({mrr}).at(mrr.key());
    EXPECT_DOUBLE_EQ(result.value.value_or(-1), 2 * c.mrr);
    // Two subscriptions with one discount: it is looked up once.
    std::vector<std::string> paths;
    for (const auto& request : fake().requests()) paths.push_back(request.path);
    std::vector<std::string> expected{"/subscriptions"};
    if (c.discount) expected.push_back("/discounts/dsc_01gv5kpg05xp104ek2fmgjwttf");
    EXPECT_EQ(paths, expected);
  }

  // A key without permission to read discounts still gives MRR, and says what it left out.
  fake().reset();
  cache->wipe();
  fake().reply("GET", kPaddleHost, "/subscriptions", page({subscription(running)}));
  fake().reply("GET", kPaddleHost, "/discounts/dsc_01gv5kpg05xp104ek2fmgjwttf", forbidden());
  const Query mrr = query("mrr", QueryKind::total, "today");
  const QueryResult result = fetch({mrr}).at(mrr.key());
  EXPECT_EQ(result.value, 400);
  EXPECT_EQ(result.note, "This key cannot read discounts, so MRR is before discounts.");

  // An outage of the look-up fails the fetch, so the last figures stay.
  fake().reset();
  cache->wipe();
  fake().reply("GET", kPaddleHost, "/subscriptions", page({subscription(running)}));
  fake().reply("GET", kPaddleHost, "/discounts/dsc_01gv5kpg05xp104ek2fmgjwttf", FakeReply::text("down", 503));
  try {
    fetch({mrr});
    ADD_FAILURE() << "no failure";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), "Paddle answered 503.");
  }
}

TEST_F(PaddleFetchTest, DiscountLookUpsStopAtARefusalAndAtTheirBound) {
  // Subscriptions of 10.00 a month, each naming a discount of its own as
  // PaddleHQ/paddle-node-sdk src/__tests__/mocks/resources/subscriptions.mock.ts names one.
  const auto named = [](int count) {
    Json subscriptions = Json::array();
    for (int i = 0; i < count; ++i) {
      Json one = subscription({item(1000, "USD", "month", 1)});
      one["discount"] = {{"id", "dsc_" + std::to_string(i)}, {"starts_at", nullptr}, {"ends_at", nullptr}};
      subscriptions.push_back(std::move(one));
    }
    return subscriptions;
  };
  const auto lookUps = [] {
    return std::ranges::count_if(fake().requests(), [](const RecordedRequest& request) {
      return request.path.starts_with("/discounts/");
    });
  };
  const Query mrr = query("mrr", QueryKind::total, "today");

  fake().replyAlways("GET", kPaddleHost, "/discounts/dsc_0", forbidden());
  fake().reply("GET", kPaddleHost, "/subscriptions", page(named(3)));
  QueryResult result = fetch({mrr}).at(mrr.key());
  EXPECT_EQ(result.value, 30);
  EXPECT_EQ(result.note, "This key cannot read discounts, so MRR is before discounts.");
  EXPECT_EQ(lookUps(), 1);

  // The discount of PaddleHQ/paddle-python-sdk
  // tests/Functional/Resources/Discounts/_fixtures/response/full_entity.json, 10% off every item.
  fake().reset();
  cache->wipe();
  for (int i = 0; i < 101; ++i) {
    const std::string id = "dsc_" + std::to_string(i);
    fake().replyAlways("GET", kPaddleHost, "/discounts/" + id,
                       FakeReply::json({{"data",
                                         {{"id", id},
                                          {"status", "active"},
                                          {"type", "percentage"},
                                          {"amount", "10"},
                                          {"recur", true},
                                          {"restrict_to", nullptr}}}}));
  }
  fake().reply("GET", kPaddleHost, "/subscriptions", page(named(101)));
  result = fetch({mrr}).at(mrr.key());
  EXPECT_DOUBLE_EQ(result.value.value_or(-1), 910);
  EXPECT_EQ(result.note, "Only the first 100 discounts could be read, so MRR is before the others.");
  EXPECT_EQ(lookUps(), 100);
}

TEST_F(PaddleFetchTest, CappedListingsAndWalksThatStopEarly) {
  Json refunds = Json::array();
  for (int i = 0; i < 50; ++i) refunds.push_back(refund(localDay(-1), {{"total", 100}}));
  const Query refundTotal = query("refunds", QueryKind::total, "today");
  for (bool more : {true, false}) {
    fake().reset();
    for (int p = 0; p < 19; ++p) {
      fake().reply("GET", kPaddleHost, "/adjustments", page(refunds, nextAddress("/adjustments", p)));
    }
    fake().reply("GET", kPaddleHost, "/adjustments", page(refunds, nextAddress("/adjustments", 19), more));
    const QueryResult result = fetch({refundTotal}).at(refundTotal.key());
    // Today was read whole; yesterday, the day before it, only in part when more followed.
    EXPECT_EQ(result.note,
              more ? std::optional<std::string>("Paddle's list stopped at 1,000 refunds, inside the "
                                                "period before, so there is no comparison.")
                   : std::nullopt);
    EXPECT_EQ(result.previous, more ? std::nullopt : std::optional<double>(1000));
    EXPECT_EQ(fake().requests().size(), 20u);
  }

  fake().reset();
  fake().replyAlways("GET", kPaddleHost, "/customers",
                     page(Json::array({{{"created_at", internetTimeText(localDay(-400))}}}), kMore));
  fetch({query("new_customers", QueryKind::series)});
  EXPECT_EQ(fake().requests().size(), 1u);

  // Pages that always announce more: customers stop at 20 pages, subscriptions at 30.
  fake().reset();
  endlessList("/customers", Json::array({{{"created_at", internetTimeText(localDay(0))}}}));
  endlessList("/subscriptions", Json::array({subscription({item(1000, "USD", "month", 1)})}));
  const std::vector<Query> batch{query("new_customers", QueryKind::total, "today"),
                                 query("active_subscriptions", QueryKind::total, "today"),
                                 query("mrr", QueryKind::total, "today")};
  const auto results = fetch(batch);
  const QueryResult customers = results.at(batch[0].key());
  EXPECT_EQ(customers.value, 20);
  EXPECT_EQ(customers.note, "More than 20 customers in this period; the count is partial.");
  const QueryResult active = results.at(batch[1].key());
  EXPECT_EQ(active.value, 30);
  EXPECT_EQ(active.note, "Counts the first 30 active subscriptions only.");
  const QueryResult mrr = results.at(batch[2].key());
  EXPECT_DOUBLE_EQ(mrr.value.value_or(-1), 300);
  EXPECT_EQ(mrr.note, "Counts the first 30 active subscriptions only.");

  Json thirty = Json::array();
  for (int i = 0; i < 30; ++i) {
    thirty.push_back({{"status", "completed"},
                      {"billed_at", internetTimeText(localDay(0))},
                      {"details", {{"totals", {{"total", 100}}}}}});
  }
  fake().reset();
  endlessList("/transactions", thirty);
  const Query orders = query("orders", QueryKind::total, "today");
  const QueryResult capped = fetch({orders}).at(orders.key());
  EXPECT_EQ(capped.value, 3000);
  EXPECT_EQ(capped.note, "More than 3,000 new transactions in this period; the total is partial.");
}

// Paddle lists the transactions asked for newest first, so the 100 pages a fetch reads end at its
// oldest days: a figure compares with the period before only when those pages, with the settled
// days an earlier fetch kept, reached back past it, and a chart leaves out the days they did not
// read whole. $10 sales, the same number every day: the right change is none.
TEST_F(PaddleFetchTest, AHundredPagesOfTransactionsAnswerOnlyForTheDaysTheyReadWhole) {
  // The transaction of PaddleHQ/paddle-python-sdk
  // tests/Functional/Resources/Transactions/_fixtures/response/full_entity.json (trimmed), completed
  // and $10 before tax.
  const Json example = Json::parse(R"({
    "id": "txn_01hen7bxc1p8ep4yk7n5jbzk9r", "status": "completed", "currency_code": "USD",
    "created_at": "2023-11-07T15:45:39.297512Z", "billed_at": "2023-11-07T15:45:39.201442Z",
    "details": {
      "totals": {"subtotal": "1000", "tax": "200", "total": "1200", "currency_code": "USD"},
      "payout_totals": null,
      "line_items": [{"totals": {"subtotal": "1000", "tax": "200", "total": "1200"},
                      "product": {"name": "ChatApp Pro"}}]}})");
  // Transactions of twenty days up to day T + `lastDay`, as Paddle pages them: those billed from
  // "billed_at[GTE]" on, thirty a page from the one after the "after" cursor, the next address
  // naming the page's last one.
  const auto billEveryDay = [&](int perDay, int lastDay) {
    fake().replyBy("GET", kPaddleHost, "/transactions", [=](const RecordedRequest& request) {
      double from = 0;
      std::string after;
      for (const auto& [name, value] : browser::items(request.query)) {
        if (name == "billed_at[GTE]") from = *internetTime(value);
        if (name == "after") after = value;
      }
      // Ids sort as the transactions were made, as Paddle's do: the newest has the highest.
      const auto id = [](int k) {
        const std::string serial = std::to_string(1000000 - k);
        return "txn_01h" + std::string(23 - serial.size(), '0') + serial;
      };
      int k = after.empty() ? 0 : 1000000 - std::stoi(after.substr(7)) + 1;
      Json records = Json::array();
      for (; records.size() < 30 && k < 20 * perDay && newestFirst(k, perDay, lastDay) >= from; ++k) {
        Json transaction = example;
        transaction["id"] = id(k);
        transaction["billed_at"] = transaction["created_at"] =
            internetTimeText(newestFirst(k, perDay, lastDay));
        records.push_back(std::move(transaction));
      }
      const bool more = k < 20 * perDay && newestFirst(k, perDay, lastDay) >= from;
      return page(records, std::string(kPaddleBase) + "/transactions?after=" + id(k - 1), more);
    });
  };
  struct Case {
    const char* name;
    int perDay;
    std::optional<int> earlierDay;  // the day of an earlier fetch of a "yesterday" figure
    double value;
    std::optional<double> previous;
    std::optional<std::string> note;
    int chartFrom;
    std::optional<std::string> chartNote;
  };
  const std::string beforeNote =
      "Paddle's list stopped at 3,000 new transactions, inside the period before, so there is no comparison.";
  const std::vector<Case> cases{
      {"cut inside the period before", 300, std::nullopt, 21000, std::nullopt, beforeNote, -6, std::nullopt},
      // The earlier fetch kept its settled day T - 13; the listing after it stops inside day T - 9.
      {"cut inside the period before, after the settled days kept", 300, -11, 21000, std::nullopt, beforeNote,
       -6, std::nullopt},
      {"cut inside the current period", 700, std::nullopt, 30000, std::nullopt,
       "More than 3,000 new transactions in this period; the total is partial.", -3,
       "More than 3,000 new transactions in this period; the total is partial and the chart starts at the "
       "first day read whole."},
      {"read whole", 100, std::nullopt, 7000, 7000, std::nullopt, -6, std::nullopt},
  };
  const Query total = query("gross_volume", QueryKind::total);
  const Query chart = query("gross_volume", QueryKind::series);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache->wipe();
    if (c.earlierDay) {
      billEveryDay(c.perDay, *c.earlierDay);
      fetch({query("gross_volume", QueryKind::total, "yesterday")},
            at(berlinCalendar().at(*c.earlierDay, 14)));
      fake().reset();
    }
    billEveryDay(c.perDay, 0);
    const auto results = fetch({total, chart});

    const QueryResult& figure = results.at(total.key());
    EXPECT_EQ(figure.value, c.value);
    EXPECT_EQ(figure.previous, c.previous);
    EXPECT_EQ(figure.note, c.note);
    EXPECT_EQ(results.at(chart.key()).series, flat(c.chartFrom, 10.0 * c.perDay));
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
    const auto sent = fake().requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].query, "status=completed&billed_at%5BGTE%5D=" + localKey(c.earlierDay ? -13 : -14) +
                                 "T22%3A00%3A00Z&order_by=billed_at%5BDESC%5D&per_page=30");
  }
}

// A server that ignores the cursor answers every page with the first one again: its customers count
// once, and the figure says it is partial.
TEST_F(PaddleFetchTest, AListThatIgnoresTheCursorCountsItsPageOnce) {
  // The reply of https://developer.paddle.com/api-reference/customers/list-customers (trimmed), its
  // next address naming the page's last customer and saying more follow.
  const Json customers = {
      {"data",
       {{{"id", "ctm_01hv6y1jedq4p1n0yqn5ba3ky4"},
         {"status", "active"},
         {"custom_data", nullptr},
         {"name", "Jo Brown-Anderson"},
         {"email", "jo@example.com"},
         {"marketing_consent", false},
         {"locale", "en"},
         {"created_at", "2024-04-11T15:57:24.813Z"},
         {"updated_at", "2024-04-11T15:59:56.658719Z"},
         {"import_meta", nullptr}}}},
      {"meta",
       {{"pagination",
         {{"per_page", 50},
          {"next", "https://api.paddle.com/customers?after=ctm_01hv6y1jedq4p1n0yqn5ba3ky4"},
          {"has_more", true},
          {"estimated_total", 2}}}}}};
  fake().replyAlways("GET", kPaddleHost, "/customers", FakeReply::json(customers));
  const Query count = query("new_customers", QueryKind::total, "today");
  const QueryResult counted = fetch({count}, at(*internetTime("2024-04-11T17:00:00Z"))).at(count.key());
  EXPECT_EQ(counted.value, 1);
  EXPECT_EQ(counted.note,
            "Counted 1 of this period's customers before Paddle repeated a page; the count is partial.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].query.ends_with("&after=ctm_01hv6y1jedq4p1n0yqn5ba3ky4")) << sent[1].query;
}

TEST_F(PaddleFetchTest, RefusedGroupsFailAloneUnlessEveryGroupIsRefused) {
  const FakeReply refused = FakeReply::json({{"error", {{"code", "forbidden"}}}}, 403);
  const Query sales = query("gross_volume", QueryKind::total);
  const Query refunds = query("refunds", QueryKind::total);
  const Query mrr = query("mrr", QueryKind::total);

  fake().reply("GET", kPaddleHost, "/transactions", page(Json::array()));
  fake().reply("GET", kPaddleHost, "/adjustments", refused);
  const auto results = fetch({sales, refunds});
  EXPECT_EQ(results.at(sales.key()).status, "ok");
  EXPECT_EQ(results.at(refunds.key()).error, "This key cannot read adjustments.");

  fake().reset();
  fake().reply("GET", kPaddleHost, "/adjustments", refused);
  fake().reply("GET", kPaddleHost, "/subscriptions", FakeReply::json({{"error", {{"code", "other"}}}}, 401));
  expectError(thrownError([&] {
                fetch({mrr, refunds});
              }),
              {{}, Kind::auth, "Paddle refused the credentials: forbidden", std::nullopt});

  fake().reset();
  fake().reply("GET", kPaddleHost, "/transactions", page(Json::array()));
  fake().reply("GET", kPaddleHost, "/adjustments", page(Json::array()));
  fake().reply("GET", kPaddleHost, "/customers", FakeReply::rateLimited("7"));
  expectError(thrownError([&] {
                fetch({sales, refunds, query("new_customers", QueryKind::total), mrr});
              }),
              {{}, Kind::rateLimited, "Paddle is rate limiting requests.", 7});
  EXPECT_EQ(fake().requests().size(), 3u);
}

TEST_F(PaddleFetchTest, KeyAndSandboxAndBatchesWithoutPaddleFigures) {
  FetchContext noKey = at();
  noKey.secrets.clear();
  for (const auto& batch : {std::vector<Query>{}, std::vector<Query>{query("mrr", QueryKind::total)}}) {
    expectError(thrownError([&] { fetch(batch, noKey); }),
                {{}, Kind::auth, "The Paddle key is missing.", std::nullopt});
  }
  const Query other = query("visitors", QueryKind::total);
  EXPECT_EQ(fetch({other}).at(other.key()).error, kUnoffered);
  const Query list = query("mrr", QueryKind::list);
  fake().reply("GET", kPaddleHost, "/subscriptions", page(Json::array()));
  EXPECT_EQ(fetch({list}).at(list.key()).error, kUnoffered);
  EXPECT_EQ(fake().requests().size(), 1u);

  fake().reset();
  FetchContext sandbox = at(afternoon(), {{"env", "sandbox"}});
  sandbox.secrets = {{"key", "old-key"}};
  fake().reply("GET", kPaddleSandboxHost, "/customers", page(Json::array()));
  fetch({query("new_customers", QueryKind::total)}, sandbox);
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].host, kPaddleSandboxHost);
  EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer old-key");
}

}  // namespace morvi::paddle_test
