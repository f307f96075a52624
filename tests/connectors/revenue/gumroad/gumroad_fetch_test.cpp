#include <gtest/gtest.h>

#include <algorithm>

#include "connectors/revenue/gumroad/gumroad_connector.h"
#include "connectors/revenue/revenue_connector_test.h"
#include "connectors/shared/internet_time.h"

namespace morvi::gumroad_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kGumroadHost = "api.gumroad.com";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kRefundNote =
    "Gumroad gives no refund date, so a refund counts on the day of its sale.";
constexpr const char* kOneUnread =
    "The refund of 1 partly refunded sale could not be read from Gumroad, so it is not counted.";

class GumroadFetchTest : public RevenueConnectorTest {
 protected:
  GumroadFetchTest()
      : RevenueConnectorTest("src-gum", Provider::gumroad, {{"token", "gum-token"}}, "prj_gum") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("account"), queries, at());
  }

  static Json sale(double time, Json fields) {
    fields["created_at"] = internetTimeText(time);
    return fields;
  }

  static FakeReply sales(Json list, std::optional<std::string> next = std::nullopt) {
    Json body{{"success", true}, {"sales", std::move(list)}};
    if (next) body["next_page_key"] = *next;
    return FakeReply::json(body);
  }

  GumroadConnector connector;
};

TEST_F(GumroadFetchTest, SalesBecomeRevenueSalesAndRefundsOnTheirLocalDay) {
  const double yesterday = localDay(-1) + 12 * 3600;
  fake().reply(
      "GET", kGumroadHost, "/v2/sales",
      sales(Json::array({
          sale(yesterday, {{"price", 1500}, {"currency", "usd"}, {"product_name", "Book"}}),
          sale(yesterday, {{"price", 1500}, {"currency", "JpY"}}),
          sale(yesterday, {{"price", "250"}}),
          sale(yesterday, {{"price", 1000}, {"refunded", true}}),
          sale(yesterday, {{"price", 1000},
                           {"partially_refunded", true},
                           {"formatted_total_price", "$10"},
                           {"amount_refundable_in_currency", "4"}}),
          sale(yesterday, {{"price", 1000}, {"partially_refunded", true}}),
          sale(yesterday, {{"price", 1000},
                           {"partially_refunded", true},
                           {"formatted_total_price", "$10"},
                           {"amount_refundable_in_currency", "12"}}),
          sale(yesterday, {{"price", 1000}, {"refunded", "true"}}),
          sale(localDay(-2) + 23.5 * 3600, {{"price", 700}}),  // 23:30 in Berlin, the next day in UTC
          sale(localDay(-13) - 1, {{"price", 99900}}),
          {{"price", 99900}, {"created_at", "yesterday"}},
      })));
  const Query revenue = query("gross_volume", QueryKind::series);
  const Query count = query("orders", QueryKind::total);
  const Query refunds = query("refunds", QueryKind::total);
  const Query top = query("orders", QueryKind::list, "7d", "products");
  const Query mrr = query("mrr", QueryKind::total);
  const auto results = fetch({revenue, count, refunds, top, mrr});

  const QueryResult& gross = results.at(revenue.key());
  EXPECT_EQ(gross.value, 15 + 2.5 + 50 + 7);
  EXPECT_EQ(gross.series->at(5).v, 15 + 2.5 + 50);
  EXPECT_EQ(gross.series->at(4).v, 7);
  EXPECT_EQ(gross.note, "Shown in USD only. Not included: JPY.");
  EXPECT_EQ(results.at(count.key()).value, 9);
  EXPECT_FALSE(results.at(count.key()).note.has_value());
  EXPECT_EQ(results.at(refunds.key()).value, 16);
  EXPECT_EQ(results.at(refunds.key()).note,
            std::string(kRefundNote) + " " + kOneUnread + " Shown in USD only. Not included: JPY.");
  EXPECT_EQ(results.at(top.key()).rows->front(), (Row{.label = "Product", .value = 8}));
  EXPECT_EQ(results.at(mrr.key()).error, kUnoffered);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  // Berlin midnight 14 days ago is 22:00 UTC of the day before.
  EXPECT_EQ(sent[0].query, "after=" + localKey(-15));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer gum-token");
}

// A sale's "price" is in cents of its own currency (US dollars), while what can still be refunded
// is written in the product's currency as Gumroad formats it; the sale's total in that currency
// turns it into a share of the sale.
TEST_F(GumroadFetchTest, PartialRefundsAreReadAsGumroadWritesThem) {
  // The sale of Gumroad's "PUT /v2/sales/:id/refund" example, https://gumroad.com/api#sales
  // (trimmed): a $10 sale of which $2 were refunded.
  const Json refunded = Json::parse(R"({
    "id": "A-m3CDDC5dlrSdKZp0RFhA==", "email": "calvin@gumroad.com", "created_at": "2021-01-23T18:24:07Z",
    "product_name": "Pencil Icon PSD", "price": 1000, "gumroad_fee": 115, "formatted_display_price": "$10",
    "formatted_total_price": "$10", "currency_symbol": "$", "amount_refundable_in_currency": "8",
    "refunded": false, "partially_refunded": true, "quantity": 1})");
  struct Case {
    const char* name;
    Json fields;
    double refunds;
    std::optional<std::string> unread;
  };
  const std::vector<Case> cases{
      {"Gumroad's example", Json::object(), 2, std::nullopt},
      {"a $1,500 course with $200 refunded",
       {{"price", 150000}, {"formatted_total_price", "$1,500"}, {"amount_refundable_in_currency", "1,300"}},
       200,
       std::nullopt},
      {"a €10 product sold for 10.85 dollars with €2 refunded",
       {{"price", 1085}, {"formatted_total_price", "€10"}, {"currency_symbol", "€"}},
       2.17,
       std::nullopt},
      {"cents and a symbol",
       {{"price", 500}, {"formatted_total_price", "$5 a month"}, {"amount_refundable_in_currency", "$2.50"}},
       2.5,
       std::nullopt},
      {"a ¥1,300 product sold for 8.75 dollars with ¥300 refunded",
       {{"price", 875}, {"formatted_total_price", "¥1,300"}, {"amount_refundable_in_currency", "1,000"}},
       8.75 * 300 / 1300,
       std::nullopt},
      {"a $0.99 product, which Gumroad writes in cents, with 49 cents refunded",
       {{"price", 99}, {"formatted_total_price", "99¢"}, {"amount_refundable_in_currency", "0.50"}},
       0.49,
       std::nullopt},
      {"thousands and cents",
       {{"price", 246900},
        {"formatted_total_price", "$2,469"},
        {"amount_refundable_in_currency", "1,234.50"}},
       1234.5,
       std::nullopt},
      {"nothing left to refund", {{"amount_refundable_in_currency", "0"}}, 10, std::nullopt},
      {"nothing left, with its cents and symbol",
       {{"amount_refundable_in_currency", "$0.00"}},
       10,
       std::nullopt},
      {"more left than the total", {{"amount_refundable_in_currency", "12"}}, 0, std::nullopt},
      {"an unreadable amount", {{"amount_refundable_in_currency", "8,5"}}, 0, kOneUnread},
      {"no total", {{"formatted_total_price", nullptr}}, 0, kOneUnread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    Json item = refunded;
    item.update(c.fields);
    if (item["formatted_total_price"].is_null()) item.erase("formatted_total_price");
    fake().reply("GET", kGumroadHost, "/v2/sales",
                 sales(Json::array({sale(localDay(-1) + 12 * 3600, item)})));
    const Query refunds = query("refunds", QueryKind::total);
    const QueryResult answer = fetch({refunds}).at(refunds.key());
    EXPECT_NEAR(answer.value.value_or(-1), c.refunds, 1e-9);
    EXPECT_EQ(answer.note, c.unread ? std::string(kRefundNote) + " " + *c.unread : std::string(kRefundNote));
  }
}

// Gumroad's currency list keeps the yen and the dong whole ("single_unit") and every other
// currency, the won too, in hundredths.
TEST_F(GumroadFetchTest, EachCurrencyIsReadAsGumroadCountsIt) {
  struct Case {
    const char* currency;
    double price;
    double shown;
  };
  for (const Case& c : {Case{"vnd", 25618, 25618}, Case{"krw", 111000, 1110}, Case{"jpy", 99, 99},
                        Case{"idr", 1743007, 17430.07}}) {
    SCOPED_TRACE(c.currency);
    fake().reset();
    // A sale of https://gumroad.com/api#sales (trimmed).
    Json item = Json::parse(R"({"id": "B28UKN-dvxYabdavG97Y-Q==", "email": "calvin@gumroad.com",
      "product_name": "Pencil Icon PSD", "price": 1000, "currency": "usd", "refunded": false})");
    item["price"] = c.price;
    item["currency"] = c.currency;
    fake().reply("GET", kGumroadHost, "/v2/sales",
                 sales(Json::array({sale(localDay(-1) + 12 * 3600, item)})));
    const QueryResult gross = fetch({query("gross_volume", QueryKind::total)}).begin()->second;
    EXPECT_DOUBLE_EQ(gross.value.value_or(0), c.shown);
  }
}

TEST_F(GumroadFetchTest, WalksAtMostThirtyPages) {
  const Query total = query("gross_volume", QueryKind::total, "today");
  fake().replyEachPage("GET", kGumroadHost, "/v2/sales", [](int answered) {
    return sales(Json::array({sale(localDay(0), {{"price", 100}})}), "k" + std::to_string(answered + 2));
  });
  const QueryResult capped = fetch({total}).at(total.key());
  EXPECT_EQ(capped.value, 30);
  EXPECT_EQ(capped.note, "More than 30 sales in this period; the total is partial.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 30u);
  EXPECT_EQ(sent[1].query, "after=" + localKey(-3) + "&page_key=k2");

  fake().reset();
  fake().reply("GET", kGumroadHost, "/v2/sales", sales(Json::array(), "k2"));
  fake().reply("GET", kGumroadHost, "/v2/sales", sales(Json::array({1}), ""));
  EXPECT_FALSE(fetch({total}).at(total.key()).note.has_value());
  EXPECT_EQ(fake().requests().size(), 2u);
}

// Gumroad lists sales newest first, so the 30 pages a fetch reads end at its oldest days: a figure
// compares with the period before only when those pages reached back past it, and a chart leaves
// out the days they did not read whole. $10 sales, the same number every day: the right change is
// none.
TEST_F(GumroadFetchTest, ThirtyPagesOfSalesAnswerOnlyForTheDaysTheyReadWhole) {
  // The sale of GET /v2/sales at https://gumroad.com/api#sales (trimmed).
  const Json example = Json::parse(R"({
    "id": "B28UKN-dvxYabdavG97Y-Q==", "email": "calvin@gumroad.com", "seller_id": "kL0paVL2SdmJSYsNs-OCMg==",
    "created_at": "2021-01-05T19:38:56Z", "product_name": "Pencil Icon PSD", "price": 1000, "gumroad_fee": 60,
    "formatted_display_price": "$10 a month", "formatted_total_price": "$10 a month", "currency_symbol": "$",
    "amount_refundable_in_currency": "0", "partially_refunded": false, "chargedback": false,
    "order_id": 524459995, "quantity": 1})");
  const auto pageKey = [](int page) { return "20230119081040000000-" + std::to_string(page); };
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
      {"cut inside the period before", 6, 1800, std::nullopt,
       "Gumroad's list stopped at 300 sales, inside the period before, so there is no comparison.", -29,
       std::nullopt, 30},
      {"cut inside the current period", 12, 3000, std::nullopt,
       "More than 300 sales in this period; the total is partial.", -23,
       "More than 300 sales in this period; the total is partial and the chart starts at the first day read "
       "whole.",
       30},
      {"read whole", 2, 600, 600, std::nullopt, -29, std::nullopt, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    // Sales back to the first day of the period before, ten a page, each page naming the next.
    const int listed = 60 * c.perDay;
    fake().replyEachPage("GET", kGumroadHost, "/v2/sales", [=](int page) {
      Json list = Json::array();
      for (int k = page * 10; k < std::min(listed, page * 10 + 10); ++k)
        list.push_back(sale(newestFirst(k, c.perDay), example));
      return sales(list, (page + 1) * 10 < listed ? std::optional(pageKey(page + 1)) : std::nullopt);
    });
    const Query total = query("gross_volume", QueryKind::total, "30d");
    const Query chart = query("gross_volume", QueryKind::series, "30d");
    const auto results = fetch({total, chart});

    const QueryResult& figure = results.at(total.key());
    EXPECT_EQ(figure.value, c.value);
    EXPECT_EQ(figure.previous, c.previous);
    EXPECT_EQ(figure.note, c.note);
    EXPECT_EQ(results.at(chart.key()).series, flat(c.chartFrom, 10.0 * c.perDay));
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), c.requests);
    for (size_t page = 1; page < sent.size(); ++page)
      EXPECT_EQ(sent[page].query, "after=" + localKey(-61) + "&page_key=" + pageKey(static_cast<int>(page)));
  }
}

TEST_F(GumroadFetchTest, FailuresFailTheWholeBatch) {
  const Query other = query("new_customers", QueryKind::total);
  EXPECT_EQ(fetch({other}).at(other.key()).error, kUnoffered);
  EXPECT_TRUE(fake().requests().empty());

  FetchContext noToken = at();
  noToken.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project(), {other}, noToken); }),
              {{}, Kind::auth, "The Gumroad token is missing.", std::nullopt});

  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"message", "expired"}}, 401), Kind::auth, "Gumroad refused the credentials: expired",
       std::nullopt},
      {FakeReply::rateLimited("60"), Kind::rateLimited, "Gumroad is rate limiting requests.", 60},
      {FakeReply::json({}, 502), Kind::provider, "Gumroad answered 502.", std::nullopt},
      {FakeReply::text("oops"), Kind::provider, "The provider sent a reply that is not JSON.", std::nullopt},
      {FakeReply::json("sales"), Kind::provider, "The provider sent an unexpected reply.", std::nullopt},
      {FakeReply::connectionLost(), Kind::network, "No connection to api.gumroad.com.", std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("GET", kGumroadHost, "/v2/sales",
                 sales(Json::array({sale(localDay(0), {{"price", 100}})}), "k2"));
    fake().reply("GET", kGumroadHost, "/v2/sales", c.reply);
    expectError(thrownError([&] { fetch({query("orders", QueryKind::total)}); }), c);
  }
}

}  // namespace morvi::gumroad_test
