#include "connectors/email/email_answers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/analytics_test_days.h"
#include "support/test_environment.h"

namespace morvi::email_answers_test {

using namespace morvi::test;

using EmailKit::EmailMailing;

class EmailAnswersTest : public testing::Test {
 protected:
  static Query q(std::string metric, QueryKind kind, std::string range) {
    return {.projectId = "p1", .metric = std::move(metric), .kind = kind, .range = std::move(range)};
  }

  FetchContext context(double now = berlinCalendar().at(0, 14)) const {
    FetchContext ctx;
    ctx.cache = cache;
    ctx.now = now;
    return ctx;
  }

  ProjectRecord project() const {
    ProjectRecord record;
    record.id = "p1";
    record.externalId = "account";
    return record;
  }

  TimeZoneGuard zone{kAnalyticsZone};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>(Cache::inMemory);
};

TEST_F(EmailAnswersTest, FlowOfNothingIsZeroAndOk) {
  const QueryResult series =
      EmailKit::flowAnswer(q("sent", QueryKind::series, "7d"), {}, berlinCalendar().at(0, 14));
  EXPECT_EQ(series.status, "ok");
  EXPECT_EQ(series.value, 0);
  ASSERT_TRUE(series.series);
  EXPECT_EQ(series.series->size(), 7u);
  const QueryResult total =
      EmailKit::flowAnswer(q("sent", QueryKind::total, "7d"), {}, berlinCalendar().at(0, 14));
  EXPECT_EQ(total.status, "ok");
  EXPECT_EQ(total.value, 0);
  EXPECT_EQ(total.previous, 0);
  EXPECT_EQ(total.asOf, berlinCalendar().at(0, 14));
}

TEST_F(EmailAnswersTest, RateIsTheRatioOfTheWindowSums) {
  const DayMap num{{berlinCalendar().key(0), 30}, {berlinCalendar().key(-8), 5}};
  const DayMap den{
      {berlinCalendar().key(0), 120}, {berlinCalendar().key(-1), 0}, {berlinCalendar().key(-8), 10}};
  for (const char* range : {"today", "7d"}) {
    const QueryResult result =
        EmailKit::rateAnswer(q("open_rate", QueryKind::total, range), num, den, berlinCalendar().at(0, 14));
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.value, 25) << range;
    EXPECT_EQ(result.unit, MetricUnit::percent);
  }
  EXPECT_EQ(EmailKit::rateAnswer(q("open_rate", QueryKind::total, "7d"), num, den, berlinCalendar().at(0, 14))
                .previous,
            50);
  // The window before "today" has no delivered emails: no previous rate.
  EXPECT_FALSE(
      EmailKit::rateAnswer(q("open_rate", QueryKind::total, "today"), num, den, berlinCalendar().at(0, 14))
          .previous);

  const QueryResult series =
      EmailKit::rateAnswer(q("open_rate", QueryKind::series, "7d"), num, den, berlinCalendar().at(0, 14));
  ASSERT_TRUE(series.series);
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->back().v, 25);
  EXPECT_EQ(series.series->back().t, berlinCalendar().day(0));
  EXPECT_EQ((*series.series)[5].v, 0);  // a day whose denominator is 0
  EXPECT_FALSE(series.previous);
}

TEST_F(EmailAnswersTest, RateWithoutDenominatorIsEmpty) {
  const DayMap zeros{{berlinCalendar().key(0), 0}, {berlinCalendar().key(-1), 0}};
  const QueryResult total =
      EmailKit::rateAnswer(q("open_rate", QueryKind::total, "7d"), {{berlinCalendar().key(0), 4}}, zeros,
                           berlinCalendar().at(0, 14));
  EXPECT_EQ(total.status, "empty");
  EXPECT_FALSE(total.value);
  const QueryResult series =
      EmailKit::rateAnswer(q("open_rate", QueryKind::series, "7d"), {{berlinCalendar().key(0), 4}}, zeros,
                           berlinCalendar().at(0, 14));
  EXPECT_EQ(series.status, "empty");
  for (const Point& point : *series.series) EXPECT_EQ(point.v, 0);
}

TEST_F(EmailAnswersTest, StateKeepsOnePointADayAndReadsThePreviousWindow) {
  const QueryResult first =
      EmailKit::stateTotal(q("subscribers", QueryKind::total, "7d"), 100, std::nullopt, project(), context());
  EXPECT_EQ(first.status, "ok");
  EXPECT_EQ(first.value, 100);
  EXPECT_FALSE(first.previous);
  EmailKit::stateTotal(q("subscribers", QueryKind::total, "7d"), 105, std::nullopt, project(), context());
  EXPECT_EQ(cache->daily("p1", "subscribers", berlinCalendar().key(0), berlinCalendar().key(0)),
            (std::vector<Cache::DayValue>{{berlinCalendar().key(0), 105}}));

  const QueryResult given =
      EmailKit::stateTotal(q("subscribers", QueryKind::total, "7d"), 105, 0.0, project(), context());
  EXPECT_EQ(given.previous, 0);

  for (int offset : {-13, -9, -7})
    cache->setDaily("p1", "subscribers", berlinCalendar().key(offset), 50 - offset);
  EXPECT_EQ(
      EmailKit::stateTotal(q("subscribers", QueryKind::total, "7d"), 110, std::nullopt, project(), context())
          .previous,
      57);
  cache->setDaily("p1", "subscribers", berlinCalendar().key(-2), 90);
  const QueryResult yesterday = EmailKit::stateTotal(q("subscribers", QueryKind::series, "yesterday"), 110,
                                                     std::nullopt, project(), context());
  EXPECT_EQ(yesterday.value, 110);
  EXPECT_EQ(yesterday.previous, 90);
  EXPECT_FALSE(yesterday.series);
}

TEST_F(EmailAnswersTest, MailingsCountOnTheirLocalDay) {
  const std::vector<EmailMailing> mailings{
      {.title = "a", .ts = berlinCalendar().day(-1) + 9 * 3600, .n = {{"opens", 2}}},
      {.title = "b", .ts = berlinCalendar().day(-1) + 21 * 3600, .n = {{"opens", 3}, {"sent", 10}}},
      {.title = "c", .ts = berlinCalendar().day(-2) + 23.5 * 3600, .n = {{"opens", 1}}},  // 21:30 UTC
      {.title = "d", .ts = berlinCalendar().day(-3), .n = {}},
  };
  const EmailKit::DayTable table = EmailKit::mailingDays(mailings);
  EXPECT_EQ(table, (EmailKit::DayTable{{berlinCalendar().key(-1), {{"opens", 5}, {"sent", 10}}},
                                       {berlinCalendar().key(-2), {{"opens", 1}}}}));
}

TEST_F(EmailAnswersTest, TopMailingsKeepTwelveOfTheWindowLargestFirst) {
  std::vector<EmailMailing> mailings;
  for (int i = 0; i < 15; ++i) {
    mailings.push_back({.title = "m" + std::to_string(i),
                        .ts = berlinCalendar().day(-1) + i,
                        .n = {{"opens", double(i % 14 + 1)}}});
  }
  mailings.push_back({.title = "at end", .ts = berlinCalendar().day(1), .n = {{"opens", 99}}});
  mailings.push_back({.title = "at start", .ts = berlinCalendar().day(-6), .n = {{"opens", 50}}});
  mailings.push_back({.title = "no opens", .ts = berlinCalendar().day(-2), .n = {{"sent", 50}}});
  mailings.push_back({.title = "tie 1", .ts = berlinCalendar().day(-3), .n = {{"opens", 60}}});
  mailings.push_back({.title = "tie 2", .ts = berlinCalendar().day(-4), .n = {{"opens", 60}}});
  const QueryResult result = EmailKit::topMailings(
      Query{.metric = "opens", .kind = QueryKind::list, .range = "7d"}, mailings, berlinCalendar().at(0, 14));
  EXPECT_EQ(result.status, "ok");
  ASSERT_EQ(result.rows->size(), 12u);
  EXPECT_EQ((*result.rows)[0].label, "tie 1");  // equal counts keep their given order
  EXPECT_EQ((*result.rows)[1].label, "tie 2");
  EXPECT_EQ((*result.rows)[2].label, "at start");
  EXPECT_EQ((*result.rows)[3].label, "m13");
  EXPECT_EQ((*result.rows)[11].label, "m5");

  const QueryResult none =
      EmailKit::topMailings(Query{.metric = "clicks", .kind = QueryKind::list, .range = "7d"}, mailings,
                            berlinCalendar().at(0, 14));
  EXPECT_EQ(none.status, "empty");
  ASSERT_TRUE(none.rows);
  EXPECT_TRUE(none.rows->empty());
}

}  // namespace morvi::email_answers_test
