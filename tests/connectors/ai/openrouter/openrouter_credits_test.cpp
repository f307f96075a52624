#include <gtest/gtest.h>

#include "connectors/ai/openrouter/openrouter_fixture.h"
#include "support/thrown_error.h"

namespace morvi::openrouter_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

QueryResult credit(double value, std::optional<std::string> note = std::nullopt) {
  QueryResult result;
  result.status = "ok";
  result.value = value;
  result.unit = MetricUnit::currency;
  result.currency = "USD";
  result.asOf = 0;
  result.note = std::move(note);
  return result;
}

QueryResult withoutTime(QueryResult result) {
  result.asOf = 0;
  return result;
}

TEST_F(OpenRouterTest, ManagementKeyReadsTheAccountCredits) {
  struct Case {
    Json data;
    double balance, used, bought;
  };
  const std::vector<Case> cases{
      {{{"total_credits", 50}, {"total_usage", 12.5}}, 37.5, 12.5, 50}, {{{"total_credits", 50}}, 50, 0, 50},
      {{{"total_credits", "20"}, {"total_usage", 32}}, -12, 32, 20},    {Json::object(), 0, 0, 0},
      {{{"total_credits", nullptr}, {"total_usage", 3}}, -3, 3, 0},
  };
  const Query balance = query("balance", QueryKind::total);
  const Query used = query("credits_used", QueryKind::total, "today");
  const Query bought = query("credits_total", QueryKind::total, "90d");
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kOpenRouterHost, "/api/v1/credits", FakeReply::json({{"data", c.data}}));
    const auto results = fetch({balance, used, bought});
    EXPECT_EQ(withoutTime(results.at(balance.key())), credit(c.balance)) << c.data.dump();
    EXPECT_EQ(withoutTime(results.at(used.key())), credit(c.used)) << c.data.dump();
    EXPECT_EQ(withoutTime(results.at(bought.key())), credit(c.bought)) << c.data.dump();
    EXPECT_EQ(results.at(balance.key()).asOf, utcCalendar().at(0, 12));
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/v1/credits");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-or-v1-abc");
  }
}

TEST_F(OpenRouterTest, NormalKeyReadsItsOwnUsageAndLimit) {
  const Query balance = query("balance", QueryKind::total);
  const Query used = query("credits_used", QueryKind::total);
  const Query bought = query("credits_total", QueryKind::total);
  constexpr const char* kNote = "This key only, against its own limit.";
  constexpr const char* kNoLimit =
      "This key has no limit of its own. Use a management key to see the account balance.";

  fake().reply("GET", kOpenRouterHost, "/api/v1/key",
               FakeReply::json({{"data", {{"usage", 3}, {"limit", nullptr}, {"limit_remaining", nullptr}}}}));
  auto results = fetch({balance, used, bought}, false);
  EXPECT_EQ(withoutTime(results.at(used.key())), credit(3, kNote));
  for (const Query& q : {balance, bought}) {
    EXPECT_EQ(results.at(q.key()).status, "error");
    EXPECT_EQ(results.at(q.key()).error, kNoLimit);
    EXPECT_EQ(results.at(q.key()).unit, MetricUnit::currency);
    EXPECT_FALSE(results.at(q.key()).currency);
  }

  fake().reset();
  fake().reply("GET", kOpenRouterHost, "/api/v1/key",
               FakeReply::json({{"data", {{"usage", "1.5"}, {"limit", 10}, {"limit_remaining", 8.5}}}}));
  results = fetch({balance, used, bought}, false);
  EXPECT_EQ(withoutTime(results.at(balance.key())), credit(8.5, kNote));
  EXPECT_EQ(withoutTime(results.at(used.key())), credit(1.5, kNote));
  EXPECT_EQ(withoutTime(results.at(bought.key())), credit(10, kNote));
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].path, "/api/v1/key");

  fake().reset();
  fake().reply("GET", kOpenRouterHost, "/api/v1/key", FakeReply::json(Json::object()));
  results = fetch({used}, false);
  EXPECT_EQ(results.at(used.key()).error, "OpenRouter did not report usage for this key.");
}

// A reply of the wrong shape is broken, not a report of zero credits.
TEST_F(OpenRouterTest, CreditRepliesOfTheWrongShapeAreUnexpected) {
  const struct {
    const char* path;
    Json body;
  } cases[] = {
      {"/api/v1/credits", {{"data", "x"}}},
      {"/api/v1/credits", {{"data", nullptr}}},
      {"/api/v1/credits", {{"data", Json::array()}}},
      {"/api/v1/credits", {{"data", {{"total_credits", "plenty"}}}}},
      {"/api/v1/credits", {{"data", {{"total_usage", Json::object()}}}}},
      {"/api/v1/key", {{"data", "none"}}},
      {"/api/v1/key", {{"data", nullptr}}},
      {"/api/v1/key", {{"data", {{"usage", Json::array()}}}}},
      {"/api/v1/key", {{"data", {{"limit", "unlimited"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    fake().reset();
    fake().reply("GET", kOpenRouterHost, c.path, FakeReply::json(c.body));
    const bool management = std::string_view(c.path) == "/api/v1/credits";
    const MorviError error =
        thrownError([&] { fetch({query("credits_used", QueryKind::total)}, management); });
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
  }
}

TEST_F(OpenRouterTest, ABalanceBeyondADoublesRangeIsNoFigure) {
  fake().reply("GET", kOpenRouterHost, "/api/v1/credits",
               FakeReply::json({{"data", {{"total_credits", 1e308}, {"total_usage", -1e308}}}}));
  const Query balance = query("balance", QueryKind::total);
  const Query used = query("credits_used", QueryKind::total);
  const auto results = fetch({balance, used});
  EXPECT_EQ(results.at(balance.key()).status, "error");
  EXPECT_FALSE(results.at(balance.key()).value);
  EXPECT_EQ(results.at(balance.key()).error, "The provider sent an unexpected reply.");
  EXPECT_EQ(withoutTime(results.at(used.key())), credit(-1e308));
}

TEST_F(OpenRouterTest, UnsupportedQueriesSendNothing) {
  const std::vector<Query> batch{query("balance", QueryKind::series), query("cost", QueryKind::realtime),
                                 query("tokens", QueryKind::limit), query("visitors", QueryKind::total)};
  for (bool management : {true, false}) {
    const auto results = fetch(batch, management);
    ASSERT_EQ(results.size(), batch.size());
    for (const Query& q : batch) {
      EXPECT_EQ(results.at(q.key()).error, "This source does not offer that metric in this shape.")
          << q.key();
      EXPECT_EQ(results.at(q.key()).unit, MetricUnit::count) << q.key();
    }
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(OpenRouterTest, CreditFailuresFailTheFetch) {
  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {FakeReply::json({{"error", {{"message", "Invalid key"}}}}, 401), Kind::auth,
       "OpenRouter refused the credentials: Invalid key"},
      {FakeReply::json({{"error", {{"message", "quota reached"}}}}, 403), Kind::rateLimited,
       "OpenRouter is rate limiting requests."},
      {FakeReply::text("", 500), Kind::provider, "OpenRouter answered 500."},
      {FakeReply::text("<html>", 200), Kind::provider, "The provider sent a reply that is not JSON."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kOpenRouterHost, "/api/v1/credits", c.reply);
    const MorviError error = thrownError([&] {
      fetch({query("balance", QueryKind::total), query("cost", QueryKind::total)});
    });
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
    EXPECT_TRUE(sentTo("/api/v1/activity").empty()) << c.message;
  }
}

TEST_F(OpenRouterTest, MissingKeyIsAnAuthFailure) {
  FetchContext ctx = context(true);
  ctx.secrets.clear();
  const MorviError error =
      thrownError([&] { connector.fetch(ProjectRecord{}, {query("balance", QueryKind::total)}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The OpenRouter key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::openrouter_test
