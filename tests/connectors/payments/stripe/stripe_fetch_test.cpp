#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connectors/payments/stripe/stripe_fixture.h"
#include "connectors/shared/state_answer.h"
#include "core/engine/answer_check.h"
#include "support/thrown_error.h"

namespace morvi::stripe_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

// A balance transaction on day T + offset, 10:00 Berlin time.
Json transaction(const char* type, const char* currency, Json amount, Json net, int offset = 0) {
  Json item = {{"id", "txn"}, {"object", "balance_transaction"}, {"created", localDay(offset) + 10 * 3600}};
  if (type) item["type"] = type;
  if (currency) item["currency"] = currency;
  if (!amount.is_null()) item["amount"] = amount;
  if (!net.is_null()) item["net"] = net;
  return item;
}

Json subscription(const char* currency, double monthly) {
  return {{"id", "sub"},
          {"currency", currency},
          {"items",
           {{"data", {{{"price", {{"unit_amount", monthly}, {"recurring", {{"interval", "month"}}}}}}}}}}};
}

// The subscription of https://docs.stripe.com/api/subscriptions/object (trimmed): one item of
// price_1MowQULkdIwHu7ixraBm864M a month, its unit amount in `currency`.
Json publishedSubscription(const char* currency, int64_t unitAmount) {
  return {{"id", "sub_1MowQVLkdIwHu7ixeRlqHVzs"},
          {"object", "subscription"},
          {"currency", currency},
          {"status", "active"},
          {"items",
           {{"object", "list"},
            {"data",
             {{{"id", "si_NaGjtVsPWLCqNQ"},
               {"object", "subscription_item"},
               {"discounts", Json::array()},
               {"price",
                {{"id", "price_1MowQULkdIwHu7ixraBm864M"},
                 {"object", "price"},
                 {"currency", currency},
                 {"recurring", {{"interval", "month"}, {"interval_count", 1}, {"usage_type", "licensed"}}},
                 {"unit_amount", unitAmount},
                 {"unit_amount_decimal", std::to_string(unitAmount)}}},
               {"quantity", 1}}}}}}};
}

// Subscriptions are asked for with their discounts and the discounts of their items expanded.
const std::string kActive =
    "/v1/"
    "subscriptions?status=active&expand%5B%5D=data.discounts&expand%5B%5D=data.items.data.discounts&limit="
    "100";
const std::string kPastDue =
    "/v1/"
    "subscriptions?status=past_due&expand%5B%5D=data.discounts&expand%5B%5D=data.items.data.discounts&limit="
    "100";

class StripeFetchTest : public StripeTest {
 protected:
  QueryResult only(const Query& q, double now = afternoon(), StringMap meta = {}) {
    return fetch({q}, now, std::move(meta)).at(q.key());
  }
};

TEST_F(StripeFetchTest, TheKeyIsNeededEvenForAnEmptyBatch) {
  FetchContext ctx = at();
  ctx.secrets.clear();
  const MorviError error = thrownError([&] { connector.fetch(project("account"), {}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Stripe key is missing.");
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(StripeFetchTest, OnlyTheListsTheBatchNeedsAreRead) {
  struct Case {
    const char* name;
    std::vector<Query> queries;
    std::vector<std::string> sent;
  };
  const std::string since7d = "created%5Bgte%5D=" + wholeSeconds(localDay(-13)) + "&limit=100";
  const std::string since90d = "created%5Bgte%5D=" + wholeSeconds(localDay(-179)) + "&limit=100";
  for (const Case& c : std::vector<Case>{
           {"mrr only", {query("mrr", QueryKind::total)}, {kActive, kPastDue}},
           {"new customers only", {query("new_customers", QueryKind::series)}, {"/v1/customers?" + since7d}},
           {"a long range widens every list",
            {query("gross_volume", QueryKind::total, "today"),
             query("active_subscriptions", QueryKind::total, "90d"),
             query("new_customers", QueryKind::total, "yesterday")},
            {"/v1/balance_transactions?" + since90d, "/v1/customers?" + since90d, kActive, kPastDue}},
           {"other metrics", {query("refunds", QueryKind::total)}, {}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    everyList();
    const auto results = fetch(c.queries);
    EXPECT_EQ(results.size(), c.queries.size());
    EXPECT_EQ(queriesSent(), c.sent);
    for (const auto& request : fake().requests())
      EXPECT_EQ(request.header("authorization"), "Bearer rk_live_abc");
  }
}

TEST_F(StripeFetchTest, VolumeCountsChargesGrossAndEverythingButMovementsNet) {
  fake().reply("GET", kStripeHost, "/v1/balance_transactions",
               page({transaction("charge", "usd", 1050, 987),
                     transaction("payment", "usd", 200, 190, -1),
                     transaction("refund", "usd", -500, -500),
                     transaction("payout", "usd", -5000, -5000),
                     transaction("topup", "usd", 9000, 9000),
                     transaction("stripe_fee", "usd", nullptr, -30),
                     transaction(nullptr, "usd", 700, 700),
                     transaction("charge", nullptr, 700, 700),
                     transaction("charge", "usd", nullptr, nullptr, -20),
                     {{"type", "charge"}, {"currency", "usd"}, {"amount", 700}, {"created", "soon"}},
                     Json::object(),
                     transaction("charge", "jpy", 1050, 1000, -8)}));
  // Yen have no cents: 1,050 yen outweigh 12.50 dollars, so the account's currency is asked for.
  const auto results = fetch({query("gross_volume", QueryKind::total), query("net_volume", QueryKind::total),
                              query("gross_volume", QueryKind::series, "today")},
                             afternoon(), {{"currency", "usd"}});
  EXPECT_EQ(summary(results.at(query("gross_volume", QueryKind::total).key())),
            "ok 12.5 prev 0 USD note: Shown in USD only. Not included: JPY.");
  const QueryResult net = results.at(query("net_volume", QueryKind::total).key());
  EXPECT_NEAR(net.value.value_or(0), 9.87 + 1.9 - 5 - 0.3, 1e-9);
  EXPECT_EQ(net.note, "Shown in USD only. Not included: JPY.");
  EXPECT_EQ(points(results.at(query("gross_volume", QueryKind::series, "today").key())),
            (std::vector<double>{10.5}));
}

TEST_F(StripeFetchTest, TheAccountCurrencyOrTheOneWithMostMoneyIsShown) {
  struct Case {
    const char* name;
    Json transactions;
    StringMap meta;
    std::string expected;
  };
  const Json twoCurrencies = {transaction("charge", "usd", 90000, 0), transaction("charge", "eur", 60000, 0),
                              transaction("charge", "eur", 60000, 0, -1)};
  for (const Case& c : std::vector<Case>{
           {"most money",
            twoCurrencies,
            {},
            "ok 1200 prev 0 EUR note: Shown in EUR only. Not included: USD."},
           {"the account's currency",
            twoCurrencies,
            {{"currency", "usd"}},
            "ok 900 prev 0 USD note: Shown in USD only. Not included: EUR."},
           {"the account's currency without money", Json::array(), {{"currency", "gbp"}}, "ok 0 prev 0 GBP"},
           {"nothing at all", Json::array(), {}, "ok 0 prev 0 USD"},
           {"yen have no cents", {transaction("charge", "jpy", 1050, 0)}, {}, "ok 1050 prev 0 JPY"},
           {"net decides without charges", {transaction("refund", "chf", 0, -400)}, {}, "ok 0 prev 0 CHF"},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kStripeHost, "/v1/balance_transactions", page(c.transactions));
    EXPECT_EQ(summary(only(query("gross_volume", QueryKind::total), afternoon(), c.meta)), c.expected);
  }
  fake().reset();
  everyList();
  const QueryResult series = only(query("net_volume", QueryKind::series));
  EXPECT_EQ(series.status, "ok");
  EXPECT_EQ(points(series), std::vector<double>(7, 0));
}

TEST_F(StripeFetchTest, ListsCutAtTheirCapSayTheFigureIsPartial) {
  endlessList("/v1/balance_transactions",
              {transaction("charge", "usd", 100, 90), transaction("charge", "eur", 100, 90)});
  endlessList("/v1/customers", {{{"id", "cus"}, {"created", afternoon()}}});
  const auto results =
      fetch({query("gross_volume", QueryKind::total), query("new_customers", QueryKind::total)});
  EXPECT_EQ(results.at(query("gross_volume", QueryKind::total).key()).note,
            "More than 80 transactions in this period; the total is partial. Shown in USD only. Not "
            "included: EUR.");
  EXPECT_EQ(summary(results.at(query("new_customers", QueryKind::total).key())),
            "ok 40 note: More than 40 customers in this period; the count is partial.");
  EXPECT_EQ(fake().requests().size(), 80u);
}

// A server that ignores the cursor answers every page with the first one again: its customers count
// once, and the figure says it is partial.
TEST_F(StripeFetchTest, AListThatIgnoresTheCursorCountsItsPageOnce) {
  // The reply of https://docs.stripe.com/api/customers/list (trimmed), saying more follow.
  const Json customers = {{"object", "list"},
                          {"url", "/v1/customers"},
                          {"has_more", true},
                          {"data",
                           {{{"id", "cus_NffrFeUfNV2Hib"},
                             {"object", "customer"},
                             {"created", 1680893993},
                             {"email", "jennyrosen@example.com"},
                             {"name", "Jenny Rosen"}}}}};
  fake().replyAlways("GET", kStripeHost, "/v1/customers", FakeReply::json(customers));
  const Query count = query("new_customers", QueryKind::total, "today");
  EXPECT_EQ(summary(only(count, 1680893993 + 3600)),
            "ok 1 note: Counted 1 of this period's customers before Stripe repeated a page; the count "
            "is partial.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].query, sent[0].query + "&starting_after=cus_NffrFeUfNV2Hib");
}

// A cut listing of money in two currencies says both what it counted and which currency it leaves
// out, the cut first.
TEST_F(StripeFetchTest, ACutTotalKeepsItsCurrencyNote) {
  // The balance transaction of https://docs.stripe.com/api/balance_transactions/object (trimmed), as
  // a charge in dollars and one in euros.
  Json usd = Json::parse(R"({
    "id": "txn_1MiN3gLkdIwHu7ixxapQrznl", "object": "balance_transaction", "amount": -400,
    "available_on": 1678043844, "created": 1678043844, "currency": "usd", "fee": 0, "net": -400,
    "reporting_category": "transfer", "source": "tr_1MiN3gLkdIwHu7ixNiSDH2fk", "status": "available",
    "type": "charge"})");
  usd["amount"] = 2000;
  usd["net"] = 1912;
  usd["created"] = localDay(0) + 10 * 3600;
  Json eur = usd;
  eur["id"] = "txn_eur";
  eur["currency"] = "eur";
  eur["amount"] = 1000;
  fake().replyAlways("GET", kStripeHost, "/v1/balance_transactions", page({usd, eur}, true));
  const Query gross = query("gross_volume", QueryKind::total, "today");
  EXPECT_EQ(summary(only(gross, afternoon(), {{"currency", "usd"}})),
            "ok 20 USD note: Counted 2 of this period's transactions before Stripe repeated a page; the "
            "total is partial. Shown in USD only. Not included: EUR.");
}

// Lists are asked 100 items a page: a page of more ends the list there with its first 100, and the
// figure says it is partial.
TEST_F(StripeFetchTest, APageOfMoreThanAskedEndsTheListAsPartial) {
  const Query gross = query("gross_volume", QueryKind::total);
  struct Case {
    size_t items;
    double value;
    size_t requests;
    std::optional<std::string> note;
  };
  for (const Case& c : std::vector<Case>{
           {100, 200, 2, std::nullopt},
           {101, 100, 1,
            "Counted 100 of this period's transactions before Stripe sent a page larger than asked; the "
            "total "
            "is partial."},
       }) {
    SCOPED_TRACE(c.items);
    fake().reset();
    Json items = Json::array();
    for (size_t i = 0; i < c.items; ++i) {
      Json item = transaction("charge", "usd", 100, 90);
      item["id"] = "txn_" + std::to_string(i);
      items.push_back(item);
    }
    fake().reply("GET", kStripeHost, "/v1/balance_transactions", page(items, true));
    fake().reply("GET", kStripeHost, "/v1/balance_transactions", page(items));
    const QueryResult result = only(gross);
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.note, c.note);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

TEST_F(StripeFetchTest, SubscriptionListsCutAtTheirCapSaySoOnEveryFigure) {
  const std::vector<Query> batch = {query("mrr", QueryKind::total),
                                    query("active_subscriptions", QueryKind::total)};
  // Every page of a listing with items says more follow: that status stops at its 40th page.
  const auto endless = [](const Json& activeItems, const Json& pastDueItems) {
    auto answered = std::make_shared<std::atomic<int>>(0);
    fake().replyBy("GET", kStripeHost, "/v1/subscriptions", [=](const RecordedRequest& request) {
      const Json& items = request.query.starts_with("status=active") ? activeItems : pastDueItems;
      return page(ownIds(items, (*answered)++), !items.empty());
    });
  };
  const Json fullPage(100, subscription("usd", 1000));
  endless(fullPage, Json::array());
  auto results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[0].key())),
            "ok 40000 USD note: Counts the first 4,000 active subscriptions only.");
  EXPECT_EQ(summary(results.at(batch[1].key())),
            "ok 4000 note: Counts the first 4,000 active subscriptions only.");

  fake().reset();
  cache->wipe();
  endless(Json::array({subscription("usd", 1000)}), Json::array({subscription("eur", 1000)}));
  results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[1].key())),
            "ok 80 note: Counts the first 40 active subscriptions only. Counts the first 40 past-due "
            "subscriptions only.");
  EXPECT_EQ(results.at(batch[0].key()).note,
            "Counts the first 40 active subscriptions only. Counts the first 40 past-due subscriptions only. "
            "Shown in USD only. Not included: EUR.");
}

// Thousands of subscriptions in many currencies make a note longer than an answer shows: the
// sentences that say the MRR is incomplete come first, so the cut keeps them.
TEST_F(StripeFetchTest, TheCapNoticeOutlivesALongListOfCurrencies) {
  Json fullPage = Json::array();
  for (int i = 0; i < 100; ++i) {
    const int code = i % 79;
    const std::string currency{'a', static_cast<char>('a' + code / 26), static_cast<char>('a' + code % 26)};
    fullPage.push_back(subscription(currency.c_str(), 1000));
  }
  endlessList("/v1/subscriptions", fullPage);
  const Query mrr = query("mrr", QueryKind::total);
  const QueryResult shown = AnswerCheck::checked(only(mrr), connector.info(), "mrr");
  ASSERT_TRUE(shown.note);
  EXPECT_TRUE(shown.note->starts_with(
      "Counts the first 4,000 active subscriptions only. Counts the first 4,000 past-due subscriptions only. "
      "Shown in AAA only. Not included: AAB, AAC,"))
      << *shown.note;
  EXPECT_TRUE(shown.note->ends_with("\u2026")) << *shown.note;
}

TEST_F(StripeFetchTest, NewCustomersByDay) {
  fake().reply("GET", kStripeHost, "/v1/customers",
               page({{{"id", "a"}, {"created", afternoon()}},
                     {{"id", "b"}, {"created", std::to_string(Numbers::toInt64(localDay(-1)).value())}},
                     {{"id", "c"}, {"created", localDay(-9)}},
                     {{"id", "d"}},
                     Json::object()}));
  const auto results =
      fetch({query("new_customers", QueryKind::total), query("new_customers", QueryKind::series)});
  EXPECT_EQ(summary(results.at(query("new_customers", QueryKind::total).key())), "ok 2 prev 1");
  EXPECT_EQ(points(results.at(query("new_customers", QueryKind::series).key())),
            (std::vector<double>{0, 0, 0, 0, 0, 1, 1}));
}

TEST_F(StripeFetchTest, ARefusedListFailsOnlyItsQueries) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  const std::vector<Query> batch = {query("gross_volume", QueryKind::total),
                                    query("new_customers", QueryKind::total), query("mrr", QueryKind::total)};
  for (const Case& c : std::vector<Case>{
           {"/v1/balance_transactions",
            {"error error: This key cannot read balance transactions.", "ok 0 prev 0", "ok 0 USD"}},
           {"/v1/customers", {"ok 0 prev 0 USD", "error error: This key cannot read customers.", "ok 0 USD"}},
           {"/v1/subscriptions",
            {"ok 0 prev 0 USD", "ok 0 prev 0", "error error: This key cannot read subscriptions."}},
       }) {
    SCOPED_TRACE(c.path);
    fake().reset();
    cache->wipe();
    everyList();
    fake().replyAlways("GET", kStripeHost, c.path,
                       FakeReply::json({{"error", {{"message", "Missing permission"}}}}, 403));
    const auto results = fetch(batch);
    std::vector<std::string> got;
    for (const Query& q : batch) got.push_back(summary(results.at(q.key())));
    EXPECT_EQ(got, c.expected);
  }
  fake().reset();
  everyList();
  EXPECT_EQ(fetch(batch).at(query("mrr", QueryKind::total).key()).unit, MetricUnit::currency);
}

TEST_F(StripeFetchTest, OnlyTheKeysRefusalsSayTheKeyCannotRead) {
  // Stripe's error object (https://docs.stripe.com/api/errors): a bad request is an
  // "invalid_request_error" with Stripe's reason under "message"; a restricted key's missing
  // permission is a 403 (https://docs.stripe.com/keys/restricted-api-keys).
  const Json invalid = {{"error",
                         {{"type", "invalid_request_error"},
                          {"code", "parameter_unknown"},
                          {"message", "Received unknown parameter: created[gte]"},
                          {"param", "created[gte]"}}}};
  const Json missing = {{"error", {{"type", "invalid_request_error"}, {"message", "Missing permission"}}}};
  const struct {
    FakeReply reply;
    std::string error;
  } cases[] = {
      {FakeReply::json(invalid, 400), "Stripe answered 400: Received unknown parameter: created[gte]"},
      {FakeReply::json(invalid, 404), "Stripe answered 404: Received unknown parameter: created[gte]"},
      {FakeReply::json(missing, 401), "This key cannot read balance transactions."},
      {FakeReply::json(missing, 403), "This key cannot read balance transactions."},
  };
  const Query gross = query("gross_volume", QueryKind::total);
  const Query customers = query("new_customers", QueryKind::total);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake().reset();
    cache->wipe();
    everyList();
    fake().reply("GET", kStripeHost, "/v1/balance_transactions", c.reply);
    const auto results = fetch({gross, customers});
    EXPECT_EQ(summary(results.at(gross.key())), "error error: " + c.error);
    EXPECT_EQ(summary(results.at(customers.key())), "ok 0 prev 0");
  }
}

TEST_F(StripeFetchTest, SubscriptionFailuresFailTheGroupAndKeepNoPoint) {
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({subscription("usd", 1000)}));
  fake().replyAlways("GET", kStripeHost, "/v1/subscriptions",
                     FakeReply::json({{"error", {{"message", "Missing permission"}}}}, 403));
  const QueryResult mrr = only(query("mrr", QueryKind::total));
  EXPECT_EQ(mrr.error, "This key cannot read subscriptions.");
  EXPECT_EQ(mrr.unit, MetricUnit::count);
  EXPECT_TRUE(cache->daily("prj_stripe01", "mrr", localKey(-1), localKey(0)).empty());

  fake().reset();
  fake().reply("GET", kStripeHost, "/v1/subscriptions", FakeReply::text("refused", 401));
  only(query("mrr", QueryKind::total));
  EXPECT_EQ(fake().requests().size(), 1u);  // no past-due request after a failed active one
}

TEST_F(StripeFetchTest, OtherFailuresEndTheFetch) {
  for (const ExpectedError& c : std::vector<ExpectedError>{
           {FakeReply::rateLimited("12"), Kind::rateLimited, "Stripe is rate limiting requests.", 12},
           {FakeReply::connectionLost(), Kind::network, "No connection to api.stripe.com.", std::nullopt},
           // An outage is Stripe's failure, never the key's: https://docs.stripe.com/api/errors
           // ("api_error").
           {FakeReply::json({{"error", {{"message", "An unknown error occurred"}, {"type", "api_error"}}}},
                            500),
            Kind::provider, "Stripe answered 500: An unknown error occurred", std::nullopt},
           {FakeReply::text("down", 502), Kind::provider, "Stripe answered 502.", std::nullopt},
       }) {
    fake().reset();
    everyList();
    fake().reply("GET", kStripeHost, "/v1/customers", c.reply);
    expectError(thrownError([&] {
                  fetch({query("gross_volume", QueryKind::total), query("new_customers", QueryKind::total)});
                }),
                c);
  }
}

TEST_F(StripeFetchTest, SubscriptionsGiveTheirCountAndMonthlyRevenueKeptOnceADay) {
  const Json active = {subscription("usd", 1000), subscription("usd", 2500), {{"id", "sub_unpriced"}}};
  const std::vector<Query> batch = {query("mrr", QueryKind::total),
                                    query("active_subscriptions", QueryKind::total),
                                    query("mrr", QueryKind::series)};
  // Yesterday's fetch, then today's.
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({subscription("usd", 1000)}));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page(Json::array()));
  fetch(batch, afternoon() - 86400);
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page(active));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({subscription("eur", 1000)}));
  const auto results = fetch(batch);
  EXPECT_EQ(summary(results.at(batch[0].key())), "ok 35 USD note: Shown in USD only. Not included: EUR.");
  EXPECT_EQ(summary(results.at(batch[1].key())), "ok 4");
  const QueryResult series = results.at(batch[2].key());
  EXPECT_EQ(points(series), (std::vector<double>{0, 0, 0, 0, 0, 10, 35}));
  EXPECT_EQ(series.note, std::string(kTrendBuildsUp));
  EXPECT_EQ(series.currency, "USD");

  // A week later the day before the window holds today's point.
  everyList();
  EXPECT_EQ(summary(only(query("active_subscriptions", QueryKind::total), afternoon() + 7 * 86400)),
            "ok 0 prev 4");
}

TEST_F(StripeFetchTest, AnOutageOfTheSubscriptionsListKeepsTheLastFigures) {
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({subscription("usd", 1000)}));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", FakeReply::text("down", 503));
  const MorviError error = thrownError([&] {
    fetch({query("mrr", QueryKind::total), query("active_subscriptions", QueryKind::total)});
  });
  EXPECT_EQ(error.kind(), Kind::provider);
  EXPECT_EQ(error.message(), "Stripe answered 503.");
  EXPECT_TRUE(cache->daily("prj_stripe01", "mrr", localKey(-1), localKey(0)).empty());
}

TEST_F(StripeFetchTest, MrrTakesOffEveryDiscountThatApplies) {
  // Stripe's example: 10.00 USD a month.
  const auto subscription = [](Json discounts, Json itemDiscounts = Json::array()) {
    Json sub = publishedSubscription("usd", 1000);
    sub["items"]["data"][0]["discounts"] = std::move(itemDiscounts);
    sub.update(discounts);
    return sub;
  };
  // The coupon of https://docs.stripe.com/api/coupons/object (25.5% off for three months).
  const Json percentOff = {
      {"id", "Z4OV52SU"},        {"object", "coupon"},      {"amount_off", nullptr}, {"currency", nullptr},
      {"duration", "repeating"}, {"duration_in_months", 3}, {"percent_off", 25.5},   {"valid", true}};
  Json amountOff = percentOff;
  amountOff.update({{"id", "jMT0WJUD"}, {"amount_off", 200}, {"currency", "usd"}, {"percent_off", nullptr}});
  // A discount as https://docs.stripe.com/api/discounts/object shows it: the coupon inline up to
  // 2025-02-24.acacia, under "source" from 2025-09-30.clover on.
  const auto older = [](const char* id, const Json& coupon) {
    return Json{{"id", id},
                {"object", "discount"},
                {"coupon", coupon},
                {"customer", "cus_NffrFeUfNV2Hib"},
                {"end", nullptr},
                {"start", 1680570860},
                {"subscription", "sub_1MowQVLkdIwHu7ixeRlqHVzs"}};
  };
  const auto newer = [](const char* id, const Json& coupon) {
    return Json{
        {"id", id},       {"object", "discount"}, {"source", {{"coupon", coupon}, {"type", "coupon"}}},
        {"end", nullptr}, {"start", 1680570860},  {"subscription", "sub_1MowQVLkdIwHu7ixeRlqHVzs"}};
  };
  const Json di = older("di_1MtJUT2eZvKYlo2CNaw2HvEv", percentOff);
  struct Case {
    const char* name;
    Json subscription;
    double mrr;
  };
  for (const Case& c : std::vector<Case>{
           {"the single discount of older versions", subscription({{"discount", di}}), 7.45},
           {"listed again among the discounts", subscription({{"discount", di}, {"discounts", {di}}}), 7.45},
           {"the coupon under its source", subscription({{"discounts", {newer("di_2", percentOff)}}}), 7.45},
           {"stacked on the subscription",
            subscription({{"discounts", {newer("di_2", amountOff), older("di_3", percentOff)}}}), 5.96},
           {"an item's own discount first",
            subscription({{"discounts", {newer("di_2", percentOff)}}}, {older("di_4", amountOff)}), 5.96},
           {"a discount named only by id", subscription({{"discounts", {"di_1MtJUT2eZvKYlo2CNaw2HvEv"}}}),
            10},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache->wipe();
    fake().reply("GET", kStripeHost, "/v1/subscriptions", page({c.subscription}));
    fake().reply("GET", kStripeHost, "/v1/subscriptions", page(Json::array()));
    const QueryResult mrr = only(query("mrr", QueryKind::total));
    EXPECT_NEAR(mrr.value.value_or(-1), c.mrr, 1e-9);
    EXPECT_EQ(queriesSent(), (std::vector<std::string>{kActive, kPastDue}));
    for (const auto& request : fake().requests())
      EXPECT_EQ(request.header("stripe-version"), "2025-02-24.acacia");
  }
}

TEST_F(StripeFetchTest, AKeyThatCannotExpandDiscountsStillGivesMrr) {
  // A restricted key missing a permission (403, https://docs.stripe.com/keys/restricted-api-keys).
  fake().reply(
      "GET", kStripeHost, "/v1/subscriptions",
      FakeReply::json({{"error",
                        {{"message",
                          "The provided key 'rk_live_***abc' does not have the required permissions for "
                          "this endpoint on account 'acct_1Nv0FGQ9RKHgCVdK'."},
                         {"type", "invalid_request_error"}}}},
                      403));
  Json discounted = subscription("usd", 1000);
  discounted["discount"] = {
      {"id", "di_1"}, {"object", "discount"}, {"coupon", {{"id", "Z4OV52SU"}, {"percent_off", 25}}}};
  discounted["discounts"] = {"di_1", "di_2"};
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({discounted}));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page(Json::array()));
  EXPECT_EQ(summary(only(query("mrr", QueryKind::total))),
            "ok 7.5 USD note: This key cannot read discounts, so only each subscription's own discount is "
            "taken off.");
  EXPECT_EQ(queriesSent(), (std::vector<std::string>{kActive, "/v1/subscriptions?status=active&limit=100",
                                                     "/v1/subscriptions?status=past_due&limit=100"}));

  // A key that cannot read subscriptions at all is asked once more, then says so.
  fake().reset();
  cache->wipe();
  fake().replyAlways("GET", kStripeHost, "/v1/subscriptions",
                     FakeReply::json({{"error", {{"message", "Missing permission"}}}}, 403));
  EXPECT_EQ(only(query("mrr", QueryKind::total)).error, "This key cannot read subscriptions.");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(StripeFetchTest, TheCurrencyIsChosenByUseNeverByComparingAmounts) {
  struct Case {
    const char* name;
    Json transactions;
    StringMap meta;
    std::string expected;
  };
  const Json dollarsAndYen = {transaction("charge", "usd", 12050, 0),
                              transaction("charge", "usd", 12050, 0, -1),
                              transaction("charge", "jpy", 1500, 0)};
  for (const Case& c : std::vector<Case>{
           {"dollars on more days than yen",
            dollarsAndYen,
            {},
            "ok 120.5 prev 120.5 USD note: Shown in USD only. Not included: JPY."},
           {"the account's currency with activity",
            dollarsAndYen,
            {{"currency", "jpy"}},
            "ok 1500 prev 0 JPY note: Shown in JPY only. Not included: USD."},
           {"the account's currency without activity",
            {transaction("charge", "eur", 0, 0), transaction("charge", "usd", 500, 0)},
            {{"currency", "eur"}},
            "ok 5 prev 0 USD"},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kStripeHost, "/v1/balance_transactions", page(c.transactions));
    EXPECT_EQ(summary(only(query("gross_volume", QueryKind::total, "today"), afternoon(), c.meta)),
              c.expected);
  }

  // Two subscriptions in dollars outnumber one in yen, whatever the amounts.
  fake().reset();
  fake().reply("GET", kStripeHost, "/v1/subscriptions",
               page({subscription("usd", 2000), subscription("jpy", 3000), subscription("usd", 2000)}));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page(Json::array()));
  EXPECT_EQ(summary(only(query("mrr", QueryKind::total))),
            "ok 40 USD note: Shown in USD only. Not included: JPY.");
}

// A busy account that sells the same every day: Stripe lists its balance transactions and
// customers newest first, and the connector reads 40 pages of 100 at most. A reading that stops
// inside the period before leaves the figure without a previous value; one that stops inside the
// period keeps its cut note, and its chart starts at the first day read whole.
TEST_F(StripeFetchTest, ABusyAccountComparesOnlyWithAPeriodBeforeReadWhole) {
  // The balance transaction of https://docs.stripe.com/api/balance_transactions/object (trimmed), as
  // a charge of 10.00 USD.
  const Json charge = Json::parse(R"({
    "id": "txn_1MiN3gLkdIwHu7ixxapQrznl", "object": "balance_transaction", "amount": 1000,
    "created": 1678043844, "currency": "usd", "fee": 59, "net": 941, "reporting_category": "charge",
    "status": "available", "type": "charge"})");
  // The customer of https://docs.stripe.com/api/customers/object (trimmed).
  const Json customer = Json::parse(R"({
    "id": "cus_NffrFeUfNV2Hib", "object": "customer", "created": 1680893993,
    "email": "jennyrosen@example.com", "name": "Jenny Rosen"})");
  const std::string transactions = "/v1/balance_transactions";
  const std::string noComparison = ", inside the period before, so there is no comparison.";
  const std::string usdOnly = "Shown in USD only. Not included: EUR.";
  struct Case {
    const char* name;
    std::string list;
    int perDay;
    int eurosPerDay;  // the day's newest charges are in euros
    std::string range;
    std::string total;
    std::vector<double> chart;
    std::optional<std::string> chartNote;
  };
  for (const Case& c : std::vector<Case>{
           {"cut inside the week before", transactions, 500, 0, "7d",
            "ok 35000 USD note: Stripe's list stopped at 4,000 transactions" + noComparison,
            std::vector<double>(7, 5000), std::nullopt},
           {"cut inside the month before", transactions, 100, 0, "30d",
            "ok 30000 USD note: Stripe's list stopped at 4,000 transactions" + noComparison,
            std::vector<double>(30, 1000), std::nullopt},
           // 19 days read whole, and the newest 181 transactions of the day before them.
           {"cut inside the month", transactions, 201, 1, "30d",
            "ok 39800 USD note: More than 4,000 transactions in this period; the total is partial. " +
                usdOnly,
            std::vector<double>(19, 2000),
            "More than 4,000 transactions in this period; the total is partial and the chart starts at the "
            "first day read whole. " +
                usdOnly},
           {"a quiet account, read whole", transactions, 20, 0, "7d", "ok 1400 prev 1400 USD",
            std::vector<double>(7, 200), std::nullopt},
           {"customers cut inside the month before", "/v1/customers", 100, 0, "30d",
            "ok 3000 note: Stripe's list stopped at 4,000 customers" + noComparison,
            std::vector<double>(30, 100), std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    const bool money = c.list == transactions;
    const std::string metric = money ? "gross_volume" : "new_customers";
    const Query total = query(metric, QueryKind::total, c.range);
    const Query chart = query(metric, QueryKind::series, c.range);
    // The period, the one before and a day before both.
    const std::vector<double> sales = steadySales(c.perDay, 2 * total.days() + 1);
    std::vector<Json> items;
    for (size_t n = 0; n < sales.size(); ++n) {
      Json item = money ? charge : customer;
      item["id"] = item["id"].get<std::string>() + "_" + std::to_string(n);
      item["created"] = static_cast<int64_t>(sales[n]);
      if (static_cast<int>(n) % c.perDay < c.eurosPerDay) item["currency"] = "eur";
      items.push_back(std::move(item));
    }
    listNewestFirst(c.list, std::move(items));
    const auto results = fetch({total, chart});
    EXPECT_EQ(summary(results.at(total.key())), c.total);
    EXPECT_EQ(points(results.at(chart.key())), c.chart);
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
  }
}

// Stripe's currency reference: the dinars of Kuwait, Bahrain, Jordan, Oman and Tunisia are sent
// in thousandths (fils), their last digit 0.
TEST_F(StripeFetchTest, ThreeDecimalCurrenciesAreCountedInThousandths) {
  // The balance transaction of https://docs.stripe.com/api/balance_transactions/object, as a
  // charge of 25.000 KWD with a fee of 0.750 KWD.
  Json charge = Json::parse(R"({
    "id": "txn_1MiN3gLkdIwHu7ixxapQrznl", "object": "balance_transaction", "amount": 25000,
    "available_on": 1678043844, "created": 1678043844, "currency": "kwd", "description": null,
    "exchange_rate": null, "fee": 750, "fee_details": [], "net": 24250, "reporting_category": "charge",
    "source": "ch_3MiN3gLkdIwHu7ix0snN0B15", "status": "available", "type": "charge"})");
  charge["created"] = localDay(0) + 10 * 3600;
  fake().reply("GET", kStripeHost, "/v1/balance_transactions", page({charge}));
  const std::vector<Query> volumes = {query("gross_volume", QueryKind::total, "today"),
                                      query("net_volume", QueryKind::total, "today")};
  const auto results = fetch(volumes);
  EXPECT_EQ(summary(results.at(volumes[0].key())), "ok 25 prev 0 KWD");
  EXPECT_EQ(summary(results.at(volumes[1].key())), "ok 24.25 prev 0 KWD");

  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({subscription("bhd", 5120)}));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page(Json::array()));
  EXPECT_EQ(summary(only(query("mrr", QueryKind::total))), "ok 5.12 BHD");
}

// The special cases of Stripe's currency reference (https://docs.stripe.com/currencies): UGX and
// ISK are whole units sent as two-decimal values ("to charge 5 UGX, provide an amount value of
// 500"), HUF and TWD are charged with two decimals.
TEST_F(StripeFetchTest, TheSpecialCasesOfTheCurrencyReferenceAreReadAsItSays) {
  struct Case {
    const char* currency;
    double amount;
    double shown;
  };
  for (const Case& c : {Case{"ugx", 500000, 5000}, Case{"isk", 500, 5}, Case{"huf", 1045, 10.45},
                        Case{"twd", 80045, 800.45}}) {
    SCOPED_TRACE(c.currency);
    fake().reset();
    fake().reply("GET", kStripeHost, "/v1/balance_transactions",
                 page({transaction("charge", c.currency, c.amount, c.amount)}));
    EXPECT_DOUBLE_EQ(only(query("gross_volume", QueryKind::total, "today")).value.value_or(0), c.shown);
  }

  // Three subscriptions of 50,000 UGX a month.
  const Json ugx = publishedSubscription("ugx", 5000000);
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page({ugx, ugx, ugx}));
  fake().reply("GET", kStripeHost, "/v1/subscriptions", page(Json::array()));
  EXPECT_EQ(summary(only(query("mrr", QueryKind::total))), "ok 150000 UGX");
}

TEST_F(StripeFetchTest, QueriesOfOtherMetricsAreNotOffered) {
  const QueryResult refunds = only(query("refunds", QueryKind::total));
  EXPECT_EQ(refunds.error, "This source does not offer that metric in this shape.");
  EXPECT_EQ(refunds.unit, MetricUnit::count);
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::stripe_test
