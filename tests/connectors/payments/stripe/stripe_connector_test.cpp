#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "connectors/payments/stripe/stripe_fixture.h"
#include "support/thrown_error.h"

namespace morvi::stripe_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

Json items(int from, int count) {
  Json list = Json::array();
  for (int i = from; i < from + count; ++i) list.push_back({{"id", "txn_" + std::to_string(i)}});
  return list;
}

void probesAnswer(int volume, int customers, int subscriptions) {
  FakeProvider& fake = FakeProvider::shared();
  fake.reply("GET", kStripeHost, "/v1/balance_transactions", FakeReply::json(Json::object(), volume));
  fake.reply("GET", kStripeHost, "/v1/customers", FakeReply::json(Json::object(), customers));
  fake.reply("GET", kStripeHost, "/v1/subscriptions", FakeReply::json(Json::object(), subscriptions));
}

using StripeConnectTest = StripeTest;

TEST_F(StripeConnectTest, KeysOfTheWrongKindAreRefusedBeforeAnyRequest) {
  const std::string restricted = "A restricted Stripe key starts with rk_live_ or rk_test_.";
  const std::string standard =
      "That is a standard secret key, which can move money. Create a restricted key with read-only access "
      "and "
      "paste that instead.";
  struct Case {
    StringMap fields;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "Paste a restricted Stripe key."},
           {{{"key", " \n"}}, "Paste a restricted Stripe key."},
           {{{"key", "sk_live_abc"}}, standard},
           {{{"key", "sk_test_abc"}}, standard},
           {{{"key", "pk_live_abc"}}, restricted},
           {{{"key", "hello"}}, restricted},
       }) {
    SCOPED_TRACE(c.message);
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(StripeConnectTest, ProbesNameWhatTheKeyCanRead) {
  struct Case {
    const char* key;
    int volume, customers, subscriptions;
    std::string account;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {"rk_live_abc\n", 200, 200, 200, "Acme Dashboard", "Can read: volume, customers, subscriptions."},
           {" rk_test_abc", 200, 403, 404, "Acme Dashboard (test mode)",
            "Can read: volume. Cannot read: customers, subscriptions, so those widgets will show an error."},
       }) {
    SCOPED_TRACE(c.key);
    fake().reset();
    probesAnswer(c.volume, c.customers, c.subscriptions);
    fake().reply("GET", kStripeHost, "/v1/account",
                 FakeReply::json({{"settings", {{"dashboard", {{"display_name", "Acme Dashboard"}}}}},
                                  {"business_profile", {{"name", "Acme Business"}}},
                                  {"default_currency", "eur"}}));
    const Connected connected = connector.connect({{"key", c.key}});
    const std::string key =
        std::string(c.key).find("test") != std::string::npos ? "rk_test_abc" : "rk_live_abc";
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", key}}));
    EXPECT_EQ(connected.meta, (StringMap{{"currency", "eur"}}));
    EXPECT_EQ(queriesSent(),
              (std::vector<std::string>{"/v1/balance_transactions?limit=1", "/v1/customers?limit=1",
                                        "/v1/subscriptions?limit=1", "/v1/account?"}));
    for (const auto& request : fake().requests()) EXPECT_EQ(request.header("authorization"), "Bearer " + key);
  }
}

TEST_F(StripeConnectTest, AnAccountThatCannotBeReadStillConnects) {
  struct Case {
    const char* name;
    FakeReply account;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"business name only", FakeReply::json({{"business_profile", {{"name", "Acme Business"}}}}),
            "Acme Business"},
           {"no name", FakeReply::json({{"settings", {{"dashboard", {{"display_name", 3}}}}}}), "Stripe"},
           {"refused", FakeReply::json({{"error", {{"message", "no"}}}}, 403), "Stripe"},
           {"not JSON", FakeReply::text("<html>"), "Stripe"},
           {"a list", FakeReply::json(Json::array()), "Stripe"},
           {"connection lost", FakeReply::connectionLost(), "Stripe"},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    probesAnswer(200, 200, 200);
    fake().reply("GET", kStripeHost, "/v1/account", c.account);
    const Connected connected = connector.connect({{"key", "rk_live_abc"}});
    EXPECT_EQ(connected.account, c.expected);
    EXPECT_EQ(connected.meta, (StringMap{{"currency", ""}}));
  }
}

TEST_F(StripeConnectTest, RefusedKeysStopConnecting) {
  probesAnswer(401, 200, 200);
  MorviError error = thrownError([&] { connector.connect({{"key", "rk_live_abc"}}); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "Stripe refused this key.");
  EXPECT_EQ(fake().requests().size(), 1u);

  fake().reset();
  probesAnswer(403, 403, 404);
  error = thrownError([&] { connector.connect({{"key", "rk_live_abc"}}); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(
      error.message(),
      "This key cannot read balance transactions, customers or subscriptions. Give it Read access to those "
      "three.");
  EXPECT_EQ(fake().requests().size(), 3u);  // no account request

  fake().reset();
  fake().reply("GET", kStripeHost, "/v1/balance_transactions", FakeReply::connectionLost());
  error = thrownError([&] { connector.connect({{"key", "rk_live_abc"}}); });
  EXPECT_EQ(error.kind(), Kind::network);
}

TEST_F(StripeConnectTest, AnOutageIsTheServiceFailingNotTheKey) {
  // The body of a Stripe api_error: https://docs.stripe.com/api/errors (type "api_error").
  const Json apiError = {{"error", {{"message", "An unknown error occurred"}, {"type", "api_error"}}}};
  for (const ExpectedError& c : std::vector<ExpectedError>{
           {FakeReply::json(apiError, 500), Kind::provider, "Stripe answered 500: An unknown error occurred",
            std::nullopt},
           {FakeReply::rateLimited("20"), Kind::rateLimited, "Stripe is rate limiting requests.", 20},
       }) {
    fake().reset();
    fake().reply("GET", kStripeHost, "/v1/balance_transactions", FakeReply::json(Json::object()));
    fake().reply("GET", kStripeHost, "/v1/customers", c.reply);
    fake().reply("GET", kStripeHost, "/v1/subscriptions", FakeReply::json(Json::object()));
    expectError(thrownError([&] { connector.connect({{"key", "rk_live_abc"}}); }), c);
  }
}

TEST_F(StripeConnectTest, TheWholeAccountIsTheOneProject) {
  const auto projects = connector.listProjects(at());
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].externalId, "account");
  EXPECT_EQ(projects[0].name, "Acme Ltd");
  EXPECT_EQ(projects[0].detail, "The whole Stripe account");
  EXPECT_TRUE(projects[0].meta.empty());
  EXPECT_EQ(connector.dashboardURL(project("account"), at().source),
            "https://dashboard.stripe.com/dashboard");
  EXPECT_TRUE(fake().requests().empty());
}

using StripeListTest = StripeTest;

TEST_F(StripeListTest, PagesFollowTheLastIdUpToTheCap) {
  struct Case {
    const char* name;
    std::vector<FakeReply> pages;
    size_t items;
    ListingStop stop;
    size_t requests;
  };
  Json noId = items(0, 99);
  noId.push_back({{"object", "balance_transaction"}});
  for (Case& c : std::vector<Case>{
           {"250 items, cap 2",
            {page(items(0, 100), true), page(items(100, 100), true), page(items(200, 50))},
            200,
            ListingStop::cap,
            2},
           {"150 items, cap 2",
            {page(items(0, 100), true), page(items(100, 50))},
            150,
            ListingStop::whole,
            2},
           {"more without an id", {page(noId, true), page(items(100, 5))}, 100, ListingStop::whole, 1},
           {"more but an empty page", {page(Json::array(), true)}, 0, ListingStop::whole, 1},
           {"data not a list of objects",
            {FakeReply::json({{"data", {1, 2}}, {"has_more", true}})},
            0,
            ListingStop::whole,
            1},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (FakeReply& reply : c.pages) fake().reply("GET", kStripeHost, "/v1/subscriptions", std::move(reply));
    const auto listed = stripe::list("subscriptions", "rk_live_abc", {{"status", "active"}}, 2);
    EXPECT_EQ(listed.items.size(), c.items);
    EXPECT_EQ(listed.stop, c.stop);
    ASSERT_EQ(fake().requests().size(), c.requests);
    EXPECT_EQ(fake().requests()[0].query, "status=active&limit=100");
    if (c.requests > 1) {
      EXPECT_EQ(fake().requests()[1].query, "status=active&limit=100&starting_after=txn_99");
    }
  }
}

TEST_F(StripeListTest, AnEndlessListStopsAtItsCapAndACapBelowOneIsOne) {
  fake().replyEachPage("GET", kStripeHost, "/v1/customers",
                       [](int answered) { return page(items(answered, 1), true); });
  EXPECT_EQ(stripe::list("customers", "k", {}, 40).stop, ListingStop::cap);
  EXPECT_EQ(fake().requests().size(), 40u);
  fake().reset();
  fake().replyAlways("GET", kStripeHost, "/v1/customers", page(items(0, 1), true));
  EXPECT_EQ(stripe::list("customers", "k", {}, 0).stop, ListingStop::cap);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(StripeListTest, FailuresAreMappedByStatus) {
  const Json quota = {{"error", {{"message", "Daily quota exceeded"}}}};
  const Json denied = {{"error", {{"message", "Missing permission"}}}};
  for (const ExpectedError& c : std::vector<ExpectedError>{
           {FakeReply::rateLimited("30"), Kind::rateLimited, "Stripe is rate limiting requests.", 30},
           {FakeReply::json(quota, 403), Kind::rateLimited, "Stripe is rate limiting requests.",
            std::nullopt},
           {FakeReply::json(denied, 403), Kind::auth, "Stripe refused the credentials: Missing permission",
            std::nullopt},
           {FakeReply::text("down", 500), Kind::provider, "Stripe answered 500.", std::nullopt},
           // An invalid_request_error of https://docs.stripe.com/api/errors
           {FakeReply::json({{"error",
                              {{"code", "resource_missing"},
                               {"doc_url", "https://stripe.com/docs/error-codes/resource-missing"},
                               {"message", "No such customer: 'cus_NffrFeUfNV2Hib'"},
                               {"param", "id"},
                               {"type", "invalid_request_error"}}}},
                            404),
            Kind::provider, "Stripe answered 404: No such customer: 'cus_NffrFeUfNV2Hib'", std::nullopt},
           {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
            std::nullopt},
           {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
            std::nullopt},
           {FakeReply::connectionLost(), Kind::network, "No connection to api.stripe.com.", std::nullopt},
       }) {
    fake().reset();
    fake().reply("GET", kStripeHost, "/v1/customers", c.reply);
    expectError(thrownError([] { stripe::list("customers", "k", {}, 40); }), c);
  }
}

TEST(StripeMonthlyTest, SubscriptionsPerMonth) {
  const auto item = [](Json price, Json quantity = nullptr) {
    Json line = {{"price", std::move(price)}};
    if (!quantity.is_null()) line["quantity"] = quantity;
    return line;
  };
  const auto price = [](Json amount, const char* interval, Json count = 1) {
    return Json{{"unit_amount", std::move(amount)},
                {"recurring", {{"interval", interval}, {"interval_count", count}}}};
  };
  const auto subscription = [](Json lines, Json extra = Json::object()) {
    Json sub = {{"currency", "usd"}, {"items", {{"data", std::move(lines)}}}};
    sub.update(extra);
    return sub;
  };
  struct Case {
    const char* name;
    Json subscription;
    std::optional<stripe::Monthly> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"quantity, currency lower-cased",
            {{"currency", "USD"}, {"items", {{"data", {item(price(1000, "month"), 3)}}}}},
            stripe::Monthly{"usd", 3000}},
           {"yearly", subscription({item(price(12000, "year"))}), stripe::Monthly{"usd", 1000}},
           {"every 3 months", subscription({item(price(3000, "month", 3))}), stripe::Monthly{"usd", 1000}},
           {"weekly", subscription({item(price(1000, "week"))}), stripe::Monthly{"usd", 4348.125}},
           {"daily", subscription({item(price(100, "day"))}), stripe::Monthly{"usd", 3043.75}},
           {"every 2 days", subscription({item(price(100, "day", 2))}), stripe::Monthly{"usd", 1521.875}},
           {"quantity 0", subscription({item(price(100, "month"), 0)}), stripe::Monthly{"usd", 0}},
           {"decimal text",
            subscription({item({{"unit_amount_decimal", "1234.5"}, {"recurring", Json::object()}})}),
            stripe::Monthly{"usd", 1234.5}},
           {"price currency fills in",
            {{"items", {{"data", {item({{"currency", "eur"}, {"recurring", Json::object()}})}}}}},
            stripe::Monthly{"eur", 0}},
           {"one-off price adds nothing",
            {{"items", {{"data", {item({{"unit_amount", 500}, {"currency", "eur"}})}}}}},
            std::nullopt},
           {"no currency anywhere", {{"items", {{"data", {item(price(1000, "month"))}}}}}, std::nullopt},
           {"25 percent off",
            subscription({item(price(1000, "month"))}, {{"discount", {{"coupon", {{"percent_off", 25}}}}}}),
            stripe::Monthly{"usd", 750}},
           {"never below 0",
            subscription({item(price(1000, "month"))}, {{"discount", {{"coupon", {{"amount_off", 1500}}}}}}),
            stripe::Monthly{"usd", 0}},
           {"percentage wins",
            subscription({item(price(1000, "month"))},
                         {{"discount", {{"coupon", {{"percent_off", 10}, {"amount_off", 500}}}}}}),
            stripe::Monthly{"usd", 900}},
           {"stacked discounts all apply",
            subscription(
                {item(price(1000, "month"))},
                {{"discounts", {{{"coupon", {{"amount_off", 100}}}}, {{"coupon", {{"amount_off", 300}}}}}}}),
            stripe::Monthly{"usd", 600}},
           {"discounts as ids give no coupon",
            subscription({item(price(1000, "month"))}, {{"discounts", {"di_1"}}}),
            stripe::Monthly{"usd", 1000}},
           // A fixed amount off a yearly plan comes off once a year, not every month.
           {"amount off a yearly plan",
            subscription({item(price(12000, "year"))}, {{"discount", {{"coupon", {{"amount_off", 1200}}}}}}),
            stripe::Monthly{"usd", 900}},
           {"amount off a weekly plan",
            subscription({item(price(1000, "week"), 2)}, {{"discount", {{"coupon", {{"amount_off", 100}}}}}}),
            stripe::Monthly{"usd", 8261.4375}},
           {"amount off every 3 months",
            subscription({item(price(3000, "month", 3)), item(price(600, "month", 3))},
                         {{"discount", {{"coupon", {{"amount_off", 300}}}}}}),
            stripe::Monthly{"usd", 1100}},
           {"amount off items on different schedules",
            subscription({item(price(1200, "month")), item(price(12000, "year"))},
                         {{"discount", {{"coupon", {{"amount_off", 200}}}}}}),
            stripe::Monthly{"usd", 2000}},
           // Stripe refuses such coupons, prices and quantities; a reply carrying one adds nothing
           // and takes off no more than the whole price.
           {"more than 100 percent off leaves nothing",
            subscription({item(price(1000, "month"))}, {{"discount", {{"coupon", {{"percent_off", 150}}}}}}),
            stripe::Monthly{"usd", 0}},
           {"percent off past any number leaves nothing",
            subscription({item(price(1000, "month"))}, {{"discount", {{"coupon", {{"percent_off", 1e308}}}}}}),
            stripe::Monthly{"usd", 0}},
           {"negative percent off adds nothing",
            subscription({item(price(1000, "month"))}, {{"discount", {{"coupon", {{"percent_off", -900}}}}}}),
            stripe::Monthly{"usd", 1000}},
           {"negative amount off adds nothing",
            subscription({item(price(1000, "month"))},
                         {{"discount", {{"coupon", {{"amount_off", -1'000'000}}}}}}),
            stripe::Monthly{"usd", 1000}},
           {"negative price counts 0",
            subscription({item(price(-500, "month")), item(price(1000, "month"))}), stripe::Monthly{"usd", 1000}},
           {"negative quantity counts 0",
            subscription({item(price(500, "month"), -3), item(price(1000, "month"))}),
            stripe::Monthly{"usd", 1000}},
           {"a currency that is no code",
            {{"currency", std::string(200'000, 'u')}, {"items", {{"data", {item(price(1000, "month"))}}}}},
            std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    const auto monthly = stripe::monthly(c.subscription);
    ASSERT_EQ(monthly.has_value(), c.expected.has_value());
    if (monthly) {
      EXPECT_EQ(monthly->currency, c.expected->currency);
      EXPECT_NEAR(monthly->amount, c.expected->amount, 1e-9);
    }
  }
}

}  // namespace morvi::stripe_test
