#include <gtest/gtest.h>

#include "connectors/revenue/revenuecat/revenuecat_fixture.h"

namespace morvi::revenuecat_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kMetrics = "/v2/projects/app%201/metrics";
constexpr const char* kCannotRead =
    "This key cannot read metrics. Give it read access to charts and metrics.";
constexpr const char* k28Days = "RevenueCat reports this for the last 28 days only.";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

class RevenueCatFetchTest : public RevenueCatTest {
 protected:
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, double now = afternoon(),
                                           const std::string& currency = "") {
    FetchContext ctx = at(now);
    ctx.settings.currency = currency;
    return connector.fetch(project("app 1"), queries, ctx);
  }

  static void overview(const FakeReply& reply) {
    fake().reply("GET", kRevenueCatHost, std::string(kMetrics) + "/overview", reply);
  }
  static void revenue(const FakeReply& reply) {
    fake().reply("GET", kRevenueCatHost, std::string(kMetrics) + "/revenue", reply);
  }

  static FakeReply cards(Json metrics, std::optional<std::string> currency = "EUR") {
    Json body{{"metrics", std::move(metrics)}};
    if (currency) body["currency"] = *currency;
    return FakeReply::json(body);
  }

  static FakeReply refused() { return FakeReply::json({{"message", "Forbidden"}}, 403); }
};

TEST_F(RevenueCatFetchTest, OverviewCardsAnswerCurrentFigures) {
  overview(cards(Json::array({{{"id", "other"}, {"name", "MRR"}, {"value", 1}},
                              {{"id", "mrr"}, {"value", "99.5"}},
                              {{"id", "x"}, {"name", "Active Customers"}, {"value", 40}, {"period", "P28D"}},
                              {{"id", "new_customers"}, {"value", 7}, {"period", "P28D"}},
                              {{"id", "active_trials"}, {"value", 3}, {"period", "P7D"}},
                              {{"id", "active_subscriptions"}, {"value", "many"}}})));
  const Query mrr = query("mrr", QueryKind::total, "7d", "mrr");
  const Query users = query("active_users", QueryKind::total, "7d");
  const Query fresh28 = query("new_customers", QueryKind::total, "28d");
  const Query fresh7 = query("new_customers", QueryKind::total, "7d");
  const Query trials = query("active_trials", QueryKind::total, "7d");
  const Query subscriptions = query("active_subscriptions", QueryKind::total);
  const Query series = query("mrr", QueryKind::series);
  const Query orders = query("orders", QueryKind::total);
  const auto results = fetch({mrr, users, fresh28, fresh7, trials, subscriptions, series, orders});

  EXPECT_EQ(results.at(mrr.key()), (QueryResult{.status = "ok",
                                                .value = 99.5,
                                                .unit = MetricUnit::currency,
                                                .currency = "EUR",
                                                .asOf = afternoon()}));
  EXPECT_EQ(results.at(users.key()).value, 40);
  EXPECT_EQ(results.at(users.key()).note, k28Days);
  EXPECT_FALSE(results.at(fresh28.key()).note.has_value());
  EXPECT_EQ(results.at(fresh7.key()).note, k28Days);
  EXPECT_EQ(results.at(trials.key()),
            (QueryResult{.status = "ok", .value = 3, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(subscriptions.key()).error, "RevenueCat did not return this metric.");
  EXPECT_EQ(results.at(series.key()).error, kUnoffered);
  EXPECT_EQ(results.at(orders.key()).error, kUnoffered);
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].query, "currency=USD");
  EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer sk_rc");

  overview(cards(Json::array({{{"id", "mrr"}, {"value", 5}}}), std::nullopt));
  EXPECT_EQ(fetch({mrr}).at(mrr.key()).currency, "USD");
  overview(cards(Json::object()));
  EXPECT_EQ(fetch({mrr}).at(mrr.key()).error, "RevenueCat did not return this metric.");
}

TEST_F(RevenueCatFetchTest, RevenueTotalsKeepThePreviousWindowForTheDay) {
  revenue(FakeReply::json({{"value", "12.50"}, {"currency", "EUR"}}));
  revenue(FakeReply::json({{"value", 10}}));
  const Query gross = query("gross_volume", QueryKind::total, "7d");
  EXPECT_EQ(fetch({gross}, afternoon(), "eur").at(gross.key()), (QueryResult{.status = "ok",
                                                                             .value = 12.5,
                                                                             .previous = 10,
                                                                             .unit = MetricUnit::currency,
                                                                             .currency = "EUR",
                                                                             .asOf = afternoon()}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query,
            "start_date=" + localKey(-6) + "&end_date=" + localKey(0) + "&revenue_type=revenue&currency=EUR");
  EXPECT_EQ(sent[1].query, "start_date=" + localKey(-13) + "&end_date=" + localKey(-7) +
                               "&revenue_type=revenue&currency=EUR");
  const std::string entry = "rc:rev:prj_rc:revenue:7d:EUR";
  EXPECT_EQ(cache->kv(entry), localKey(-13) + "|10");

  fake().reset();
  revenue(FakeReply::json(Json::object()));
  const QueryResult again = fetch({gross}, afternoon() + 3600, "eur").at(gross.key());
  EXPECT_EQ(again.value, 0);
  EXPECT_EQ(again.previous, 10);
  EXPECT_EQ(again.currency, "USD");
  EXPECT_EQ(fake().requests().size(), 1u);

  for (const std::string& stored : {localKey(-13) + "|ten", std::string("2020-01-01|10")}) {
    fake().reset();
    cache->setKV(entry, stored);
    revenue(FakeReply::json({{"value", 1}}));
    revenue(FakeReply::json({{"value", 2}}));
    EXPECT_EQ(fetch({gross}, afternoon(), "eur").at(gross.key()).previous, 2);
    EXPECT_EQ(fake().requests().size(), 2u);
    EXPECT_EQ(cache->kv(entry), localKey(-13) + "|2");
  }

  fake().reset();
  revenue(FakeReply::json({{"value", 1}, {"currency", "USD"}}));
  revenue(FakeReply::json({{"value", 2}}));
  const Query net = query("net_volume", QueryKind::total, "today");
  fetch({net}, localDay(1) + 3600, "xyz");
  sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query,
            "start_date=" + localKey(1) + "&end_date=" + localKey(1) + "&revenue_type=proceeds&currency=USD");
  EXPECT_EQ(cache->kv("rc:rev:prj_rc:proceeds:today:USD"), localKey(0) + "|2");
}

TEST_F(RevenueCatFetchTest, FiguresAreAskedInACurrencyRevenueCatReportsIn) {
  // The overview reply of https://www.revenuecat.com/docs/api-v2/charts-and-metrics (response
  // sample, one card).
  const auto overviewIn = [](const std::string& currency) {
    return FakeReply::json({{"object", "overview_metrics"},
                            {"metrics",
                             {{{"object", "overview_metric"},
                               {"id", "mrr"},
                               {"name", "MRR"},
                               {"description", "Monthly Recurring Revenue"},
                               {"unit", "$"},
                               {"period", "P28D"},
                               {"value", 4201},
                               {"last_updated_at", 1658399423658},
                               {"last_updated_at_iso8601", "2022-10-13 09:45:00.123000+00:00"}}}},
                            {"currency", currency}});
  };
  struct Case {
    std::string settings;
    std::string asked;
    std::optional<std::string> note;
  };
  for (const Case& c : std::vector<Case>{
           {"sek", "SEK", std::nullopt},
           {"NZD", "NZD", std::nullopt},
           {"zar", "USD", "RevenueCat does not report in ZAR, so this is in USD."},
           {"INR", "USD", "RevenueCat does not report in INR, so this is in USD."},
       }) {
    SCOPED_TRACE(c.settings);
    fake().reset();
    cache->wipe();
    overview(overviewIn(c.asked));
    const Query mrr = query("mrr", QueryKind::total, "28d");
    const QueryResult result = fetch({mrr}, afternoon(), c.settings).at(mrr.key());
    EXPECT_EQ(result.value, 4201);
    EXPECT_EQ(result.currency, c.asked);
    EXPECT_EQ(result.note, c.note);
    ASSERT_EQ(fake().requests().size(), 1u);
    EXPECT_EQ(fake().requests()[0].query, "currency=" + c.asked);
  }
}

TEST_F(RevenueCatFetchTest, RevenueFallsBackToTheOverviewWhenTheTotalFails) {
  const Query gross7 = query("gross_volume", QueryKind::total, "7d");
  const Query gross28 = query("gross_volume", QueryKind::total, "28d");
  const Query net = query("net_volume", QueryKind::total, "7d");
  const FakeReply missing = FakeReply::json({{"message", "Not found"}}, 404);
  revenue(missing);
  revenue(missing);
  revenue(missing);
  overview(cards(Json::array({{{"id", "revenue"}, {"value", 280}}})));
  const auto results = fetch({gross7, gross28, net});
  EXPECT_EQ(results.at(gross7.key()), (QueryResult{.status = "ok",
                                                   .value = 280,
                                                   .unit = MetricUnit::currency,
                                                   .currency = "EUR",
                                                   .asOf = afternoon(),
                                                   .note = k28Days}));
  EXPECT_FALSE(results.at(gross28.key()).note.has_value());
  EXPECT_EQ(results.at(net.key()).error, "RevenueCat answered 404: Not found");
  EXPECT_EQ(sentTo(std::string(kMetrics) + "/overview").size(), 1u);

  fake().reset();
  revenue(missing);
  revenue(missing);
  overview(FakeReply::json({}, 500));
  overview(refused());
  const auto failing = fetch({gross7, gross28});
  EXPECT_EQ(failing.at(gross7.key()).error, "RevenueCat answered 404: Not found");
  EXPECT_EQ(failing.at(gross28.key()).error, "RevenueCat answered 404: Not found");
  EXPECT_EQ(sentTo(std::string(kMetrics) + "/overview").size(), 2u);
}

TEST_F(RevenueCatFetchTest, RefusalsFailTheirQueriesUnlessEveryReadWasRefused) {
  const Query mrr = query("mrr", QueryKind::total);
  const Query gross = query("gross_volume", QueryKind::total);
  overview(refused());
  expectError(thrownError([&] { fetch({mrr}); }),
              {{}, Kind::auth, "RevenueCat refused the credentials: Forbidden", std::nullopt});

  overview(refused());
  revenue(FakeReply::json({{"value", 3}}));
  revenue(FakeReply::json({{"value", 4}}));
  const auto results = fetch({mrr, gross});
  EXPECT_EQ(results.at(mrr.key()).error, kCannotRead);
  EXPECT_EQ(results.at(gross.key()).value, 3);

  overview(refused());
  revenue(FakeReply::json({{"message", "Nope"}}, 401));
  expectError(thrownError([&] {
                fetch({gross, mrr});
              }),
              {{}, Kind::auth, "RevenueCat refused the credentials: Forbidden", std::nullopt});

  fake().reset();
  cache->wipe();
  overview(cards(Json::array({{{"id", "mrr"}, {"value", 5}}})));
  revenue(FakeReply::rateLimited("30"));
  expectError(thrownError([&] {
                fetch({mrr, gross});
              }),
              {{}, Kind::rateLimited, "RevenueCat is rate limiting requests.", 30});

  fake().reset();
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_TRUE(fake().requests().empty());
  FetchContext noKey = at();
  noKey.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project(), {}, noKey); }),
              {{}, Kind::auth, "The RevenueCat key is missing.", std::nullopt});
}

}  // namespace morvi::revenuecat_test
