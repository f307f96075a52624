#include "connectors/ai/openrouter/openrouter_activity.h"

#include <gtest/gtest.h>

#include "connectors/ai/openrouter/openrouter_fixture.h"
#include "support/thrown_error.h"

namespace morvi::openrouter_test {

using namespace morvi::test;

using Kind = MorviError::Kind;
using Figures = std::map<std::string, double>;

constexpr const char* kNeedsManagement = "This needs an OpenRouter management key.";

Json row(const std::string& date, const std::string& model, double usage, double prompt = 0,
         double completion = 0, double requests = 0) {
  return {{"date", date},
          {"model", model},
          {"usage", usage},
          {"prompt_tokens", prompt},
          {"completion_tokens", completion},
          {"requests", requests}};
}

FakeReply activity(const std::vector<Json>& rows) {
  return FakeReply::json({{"data", rows}});
}

class OpenRouterActivityTest : public OpenRouterTest {
 protected:
  void replyActivity(FakeReply reply) {
    fake().reply("GET", kOpenRouterHost, "/api/v1/activity", std::move(reply));
  }

  // A stored book with a "cost" figure on each of the given days.
  void storeCosts(const std::map<int, double>& costs) {
    DayBook book;
    for (const auto& [offset, cost] : costs)
      book.days[utcCalendar().key(offset)].add("cost", cost, "models", "old/model");
    book.save(*cache, kActivityBook);
  }

  double storedCost(int offset) const { return storedBook().days.at(utcCalendar().key(offset)).m.at("cost"); }
};

TEST_F(OpenRouterActivityTest, RowsFillTheirDayByModel) {
  replyActivity(activity({
      row(utcCalendar().key(-1), "openai/gpt-4.1", 0.5, 100, 20, 3),
      row(utcCalendar().key(-1), "anthropic/claude", 0.25, 10, 5, 1),
      row(utcCalendar().key(-1), "openai/gpt-4.1", 0.125, 1, 1, 1),
      row(utcCalendar().key(-2) + "T00:00:00Z", "openai/gpt-4.1", 1),
      {{"date", utcCalendar().key(-3)}, {"usage", "2"}, {"requests", 4}},
      row(utcCalendar().key(0), "openai/gpt-4.1", 9),
      row(utcCalendar().key(-40), "openai/gpt-4.1", 9),
      {{"model", "dateless"}, {"usage", 9}},
  }));
  fetch({query("cost", QueryKind::total)});

  const DayBook book = storedBook();
  const DayBook::Entry& last = book.days.at(utcCalendar().key(-1));
  EXPECT_EQ(
      last.m,
      (Figures{{"cost", 0.875}, {"tokens", 137}, {"messages", 5}, {"tokens_in", 111}, {"tokens_out", 26}}));
  EXPECT_EQ(last.by.at("models").at("openai/gpt-4.1"),
            (Figures{{"cost", 0.625}, {"tokens", 122}, {"messages", 4}}));
  EXPECT_EQ(last.by.at("models").at("anthropic/claude"),
            (Figures{{"cost", 0.25}, {"tokens", 15}, {"messages", 1}}));
  EXPECT_EQ(book.days.at(utcCalendar().key(-2)).m.at("cost"), 1);
  EXPECT_EQ(book.days.at(utcCalendar().key(-3)).by.at("models").at("unknown"),
            (Figures{{"cost", 2}, {"tokens", 0}, {"messages", 4}}));
  EXPECT_FALSE(book.days.contains(utcCalendar().key(0)));
  EXPECT_FALSE(book.days.contains(utcCalendar().key(-40)));
  // Thirty days were rewritten, and only they are in the book.
  EXPECT_EQ(book.days.size(), 30u);
  EXPECT_EQ(book.days.begin()->first, utcCalendar().key(-30));
  EXPECT_EQ(book.days.at(utcCalendar().key(-30)), DayBook::Entry{});

  const auto sent = sentTo("/api/v1/activity");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-or-v1-abc");
  EXPECT_EQ(sent[0].query, "");
}

TEST_F(OpenRouterActivityTest, ReportRewritesOnlyTheReportedDays) {
  storeCosts({{-45, 4}, {-31, 3}, {-30, 2}, {-5, 1}, {0, 6}});
  replyActivity(activity({}));
  fetch({query("cost", QueryKind::series, "90d")});
  EXPECT_EQ(storedCost(-45), 4);
  EXPECT_EQ(storedCost(-31), 3);
  EXPECT_EQ(storedBook().days.at(utcCalendar().key(-30)), DayBook::Entry{});
  EXPECT_EQ(storedBook().days.at(utcCalendar().key(-5)), DayBook::Entry{});
  EXPECT_EQ(storedCost(0), 6);
}

// The report is read in full at every fetch: a day that has left the reported span keeps what was
// recorded for it, however often a row for it comes back.
TEST_F(OpenRouterActivityTest, RowsOfOlderDaysAreNeverAddedAgain) {
  storeCosts({{-35, 4}, {-31, 3}});
  const std::vector<Json> rows{row(utcCalendar().key(-35), "m", 1), row(utcCalendar().key(-31), "m", 1),
                               row(utcCalendar().key(-1), "m", 0.5)};
  for (int fetchNumber = 0; fetchNumber < 3; ++fetchNumber) {
    replyActivity(activity(rows));
    fetch({query("cost", QueryKind::total, "90d")});
    EXPECT_EQ(storedCost(-35), 4) << fetchNumber;
    EXPECT_EQ(storedCost(-31), 3) << fetchNumber;
    EXPECT_EQ(storedCost(-1), 0.5) << fetchNumber;
  }
  EXPECT_EQ(sentTo("/api/v1/activity").size(), 3u);
}

// OpenRouter reports 30 days: a longer window counts and draws the days kept, not zeros before them.
TEST_F(OpenRouterActivityTest, ALongerWindowCoversTheDaysKept) {
  const Query total = query("cost", QueryKind::total, "90d");
  const Query series = query("cost", QueryKind::series, "90d");
  replyActivity(activity({row(utcCalendar().key(-30), "m", 2), row(utcCalendar().key(-1), "m", 0.5)}));
  auto results = fetch({total, series});
  EXPECT_EQ(results.at(total.key()).value, 2.5);
  EXPECT_EQ(results.at(total.key()).note, "Last 30 days, the most OpenRouter keeps.");
  EXPECT_FALSE(results.at(total.key()).previous);
  ASSERT_EQ(results.at(series.key()).series->size(), 30u);
  EXPECT_EQ(results.at(series.key()).series->front(), (Point{utcCalendar().day(-30), 2}));
  EXPECT_EQ(results.at(series.key()).note, "Last 30 days, the most OpenRouter keeps.");

  // Days recorded here while OpenRouter still reported them count too, and the note says so.
  storeCosts({{-45, 4}, {-31, 3}});
  replyActivity(activity({row(utcCalendar().key(-1), "m", 0.5)}));
  results = fetch({total, series});
  EXPECT_EQ(results.at(total.key()).value, 7.5);
  EXPECT_EQ(results.at(total.key()).note, "Last 32 days: OpenRouter keeps 30, the rest was kept on this computer.");
  ASSERT_EQ(results.at(series.key()).series->size(), 32u);
  EXPECT_EQ(results.at(series.key()).series->front(), (Point{utcCalendar().day(-45), 4}));
}

TEST_F(OpenRouterActivityTest, AnswersEndWithTheLastCompleteDay) {
  std::vector<Json> rows;
  for (int i = 0; i < 13; ++i)
    rows.push_back(row(utcCalendar().key(-2), "model-" + std::to_string(i), 1 + i, 0, 0, 1));
  rows.push_back(row(utcCalendar().key(-1), "Zeta", 13, 100, 50, 2));
  rows.push_back(row(utcCalendar().key(-1), "alpha", 12));
  rows.push_back(row(utcCalendar().key(-8), "outside-window", 99, 7, 7, 7));
  replyActivity(activity(rows));

  const Query today = query("cost", QueryKind::total, "today");
  const Query week = query("cost", QueryKind::series, "7d");
  const Query models = query("cost", QueryKind::list, "7d", "models");
  const Query requests = query("messages", QueryKind::list, "yesterday", "models");
  const Query tokens = query("tokens_out", QueryKind::total, "yesterday");
  const auto results = fetch({today, week, models, requests, tokens});

  const QueryResult& lastDay = results.at(today.key());
  EXPECT_EQ(lastDay.value, 25);  // T - 1, the last complete day
  EXPECT_EQ(lastDay.previous, 91);
  EXPECT_EQ(lastDay.dataDate, utcCalendar().key(-1));
  EXPECT_EQ(lastDay.currency, "USD");
  EXPECT_EQ(lastDay.unit, MetricUnit::currency);

  const QueryResult& series = results.at(week.key());
  ASSERT_TRUE(series.series);
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->front().t, utcCalendar().day(-7));
  EXPECT_EQ(series.series->back().v, 25);
  EXPECT_EQ(series.value, 116);

  const QueryResult& list = results.at(models.key());
  EXPECT_EQ(list.status, "ok");
  ASSERT_EQ(list.rows->size(), 12u);
  EXPECT_EQ((*list.rows)[0], (Row{.label = "Zeta", .value = 13}));
  EXPECT_EQ((*list.rows)[1], (Row{.label = "model-12", .value = 13}));
  EXPECT_EQ((*list.rows)[2], (Row{.label = "alpha", .value = 12}));
  EXPECT_EQ(list.rows->back(), (Row{.label = "model-3", .value = 4}));
  EXPECT_EQ(list.dataDate, utcCalendar().key(-1));
  EXPECT_EQ(list.currency, "USD");
  EXPECT_EQ(list.asOf, utcCalendar().at(0, 12));
  EXPECT_FALSE(list.value || list.series || list.note);

  const QueryResult& byRequests = results.at(requests.key());
  EXPECT_EQ(*byRequests.rows, (std::vector<Row>{{.label = "Zeta", .value = 2}}));
  EXPECT_EQ(byRequests.unit, MetricUnit::count);
  EXPECT_FALSE(byRequests.currency);

  EXPECT_EQ(results.at(tokens.key()).value, 50);
  EXPECT_EQ(results.at(tokens.key()).unit, MetricUnit::tokens);
  EXPECT_FALSE(results.at(tokens.key()).currency);
}

TEST_F(OpenRouterActivityTest, ListsOnlyTheModelBreakdowns) {
  replyActivity(activity({row(utcCalendar().key(-20), "m", 1)}));
  const Query quiet = query("cost", QueryKind::list, "7d", "models");
  const std::vector<Query> unsupported{query("tokens_in", QueryKind::list, "7d", "models"),
                                       query("cost", QueryKind::list, "7d"),
                                       query("cost", QueryKind::list, "7d", "members")};
  std::vector<Query> batch = unsupported;
  batch.push_back(quiet);
  const auto results = fetch(batch);
  EXPECT_EQ(results.at(quiet.key()).status, "empty");
  EXPECT_EQ(results.at(quiet.key()).rows, std::vector<Row>{});
  for (const Query& q : unsupported) {
    EXPECT_EQ(results.at(q.key()).error, "This source does not offer that metric in this shape.") << q.key();
    EXPECT_EQ(results.at(q.key()).unit, MetricUnit::count) << q.key();
  }
}

TEST_F(OpenRouterActivityTest, NormalKeyNeverAsksForActivity) {
  const Query cost = query("cost", QueryKind::series);
  const Query tokens = query("tokens", QueryKind::total);
  const Query list = query("tokens_in", QueryKind::list, "7d", "models");
  const auto results = fetch({cost, tokens, list}, false);
  EXPECT_EQ(results.at(cost.key()).error, kNeedsManagement);
  EXPECT_EQ(results.at(cost.key()).unit, MetricUnit::currency);
  EXPECT_EQ(results.at(tokens.key()).error, kNeedsManagement);
  EXPECT_EQ(results.at(tokens.key()).unit, MetricUnit::tokens);
  EXPECT_EQ(results.at(list.key()).error, kNeedsManagement);
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_FALSE(cache->kv(kActivityBook));
}

TEST_F(OpenRouterActivityTest, RefusedReportKeepsCreditsAndTheBook) {
  storeCosts({{-3, 2}});
  const auto stored = cache->kv(kActivityBook);
  fake().reply("GET", kOpenRouterHost, "/api/v1/credits",
               FakeReply::json({{"data", {{"total_credits", 5}}}}));
  replyActivity(FakeReply::json({{"error", {{"message", "Only management keys can fetch activity"}}}}, 403));
  const Query balance = query("balance", QueryKind::total);
  const Query messages = query("messages", QueryKind::series);
  const auto results = fetch({balance, messages});
  EXPECT_EQ(results.at(balance.key()).value, 5);
  EXPECT_EQ(results.at(messages.key()).error, kNeedsManagement);
  EXPECT_EQ(results.at(messages.key()).unit, MetricUnit::count);
  EXPECT_EQ(cache->kv(kActivityBook), stored);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/api/v1/credits");
  EXPECT_EQ(sent[1].path, "/api/v1/activity");
}

// A report of the wrong shape would read as 30 days without activity and wipe them.
TEST_F(OpenRouterActivityTest, ReportsOfTheWrongShapeFailAndKeepTheBook) {
  const Json cases[] = {
      Json{{"data", "x"}},
      Json{{"data", nullptr}},
      Json{{"data", Json::array({1, 2})}},
      Json{{"data", Json::array({row(utcCalendar().key(-1), "m", 1), "row"})}},
      Json{{"data", Json::array({Json{{"date", utcCalendar().key(-1)}, {"usage", "a lot"}}})}},
      Json{{"data", Json::array({Json{{"date", 20250101}, {"usage", 1}}})}},
      Json{{"data", Json::array({Json{{"date", utcCalendar().key(-1)}, {"model", Json{{"id", "m"}}}}})}},
  };
  storeCosts({{-3, 2}});
  const auto stored = cache->kv(kActivityBook);
  for (const Json& body : cases) {
    SCOPED_TRACE(body.dump());
    fake().reset();
    replyActivity(FakeReply::json(body));
    const MorviError error = thrownError([&] { fetch({query("cost", QueryKind::total)}); });
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
    EXPECT_EQ(cache->kv(kActivityBook), stored);
  }

  // A figure that is null or missing counts as 0.
  fake().reset();
  replyActivity(FakeReply::json(
      {{"data", Json::array({Json{{"date", utcCalendar().key(-2)}, {"usage", nullptr}, {"requests", 4}}})}}));
  fetch({query("cost", QueryKind::total)});
  EXPECT_EQ(storedBook().days.at(utcCalendar().key(-3)), DayBook::Entry{});
  EXPECT_EQ(storedBook().days.at(utcCalendar().key(-2)).m.at("messages"), 4);
  EXPECT_EQ(storedBook().days.at(utcCalendar().key(-2)).m.at("cost"), 0);
}

TEST_F(OpenRouterActivityTest, OtherStatusesFailByStatusAlone) {
  const std::vector<ExpectedError> cases{
      {FakeReply::text("", 500), Kind::provider, "OpenRouter answered 500."},
      {FakeReply::text("", 204), Kind::provider, "OpenRouter answered 204."},
      {FakeReply::json({{"error", {{"message", "rate_limit"}}}}, 400), Kind::provider,
       "OpenRouter answered 400: rate_limit"},
      {FakeReply::json({{"error", {{"message", "Bad key"}}}}, 401), Kind::auth,
       "OpenRouter refused the credentials: Bad key"},
      {FakeReply::rateLimited("12"), Kind::rateLimited, "OpenRouter is rate limiting requests.", 12},
      {FakeReply::text("oops", 200), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::json(Json::array(), 200), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::connectionLost(), Kind::network, "No connection to openrouter.ai."},
  };
  storeCosts({{-3, 2}});
  const auto stored = cache->kv(kActivityBook);
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("GET", kOpenRouterHost, "/api/v1/credits",
                 FakeReply::json({{"data", {{"total_credits", 5}}}}));
    replyActivity(c.reply);
    expectError(thrownError([&] {
                  fetch({query("balance", QueryKind::total), query("cost", QueryKind::total)});
                }),
                c);
    EXPECT_EQ(cache->kv(kActivityBook), stored) << c.message;
  }
}

}  // namespace morvi::openrouter_test
