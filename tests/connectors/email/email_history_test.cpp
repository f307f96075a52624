#include "connectors/email/email_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "support/analytics_test_days.h"
#include "support/test_environment.h"
#include "support/thrown_error.h"

namespace morvi::email_history_test {

using namespace morvi::test;

class EmailHistoryTest : public testing::Test {
 protected:
  TimeZoneGuard zone{kAnalyticsZone};
  Cache cache{Cache::inMemory};
};

TEST_F(EmailHistoryTest, EmailTimeCutsTheFractionToMilliseconds) {
  const double ten = 1714557600;  // 2024-05-01T10:00:00Z
  struct Case {
    std::optional<std::string_view> text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", ten},
      {"2024-05-01T10:00:00.123456Z", ten + 0.123},
      {"2024-05-01T12:00:00+02:00", ten},
      {"2024-05-01T12:00:00.5+02:00", ten + 0.5},
      {"2024-05-01T10:00:00.123456", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto seconds = EmailKit::emailTime(c.text);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text.value_or("(none)");
    if (seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-6) << *c.text;
    }
  }
}

TEST_F(EmailHistoryTest, JsonLedgersSkipWhatCannotBeReadOrStored) {
  cache.setKV("k", "not json");
  EXPECT_FALSE(EmailKit::loadJSON(cache, "k"));
  EXPECT_EQ(cache.kv("k"), "not json");

  EmailKit::saveJSON(cache, "k", Json::object());
  EXPECT_EQ(cache.kv("k"), "{}");
  EmailKit::saveJSON(cache, "k", {{"a", {1.5, 2}}});
  EXPECT_EQ(cache.kv("k"), R"({"a":[1.5,2]})");
  EmailKit::saveJSON(cache, "k", {{"a", {std::numeric_limits<double>::quiet_NaN()}}});
  EmailKit::saveJSON(cache, "k", {{"b", std::numeric_limits<double>::infinity()}});
  EXPECT_EQ(cache.kv("k"), R"({"a":[1.5,2]})");
  EXPECT_EQ(EmailKit::loadJSON(cache, "k"), (Json{{"a", {1.5, 2}}}));

  EXPECT_EQ(EmailKit::storable(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(EmailKit::storable(std::nan("")), 0);
  EXPECT_EQ(EmailKit::storable(12.5), 12.5);
}

TEST_F(EmailHistoryTest, AcceptsFollowsTheCatalogue) {
  ProviderInfo info;
  info.metrics = {{.id = "opens", .kinds = {"total", "series"}},
                  {.id = "subscribers", .kinds = {"series"}},
                  {.id = "rate", .kinds = {"total", "list"}}};
  info.dimensions = {{.id = "posts", .metrics = {"clicks"}}, {.id = "posts", .metrics = {"opens"}}};
  auto q = [](std::string metric, QueryKind kind, std::optional<std::string> dimension = std::nullopt) {
    return Query{
        .projectId = "p", .metric = std::move(metric), .kind = kind, .range = "7d", .dimension = dimension};
  };
  struct Case {
    Query query;
    bool accepted;
  };
  const Case cases[] = {
      {q("opens", QueryKind::total), true},
      {q("opens", QueryKind::series), true},
      {q("opens", QueryKind::realtime), false},
      {q("subscribers", QueryKind::total), false},
      {q("missing", QueryKind::total), false},
      {q("opens", QueryKind::list, "posts"), true},  // the second "posts" lists it
      {q("rate", QueryKind::list, "posts"), false},  // its own kinds are not consulted
      {q("opens", QueryKind::list), false},
      {q("opens", QueryKind::list, "other"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(EmailKit::accepts(info, c.query), c.accepted) << c.query.key();
}

TEST_F(EmailHistoryTest, EarliestStartCoversEveryPreviousWindow) {
  auto q = [](std::string range) {
    return Query{.projectId = "p", .metric = "m", .kind = QueryKind::total, .range = std::move(range)};
  };
  EXPECT_EQ(earliestStart({q("7d"), q("yesterday")}, berlinCalendar().at(0, 14), Days::currentZone()),
            berlinCalendar().day(-13));
  EXPECT_EQ(earliestStart({q("today")}, berlinCalendar().at(0, 14), Days::currentZone()),
            berlinCalendar().day(-1));
  EXPECT_EQ(earliestStart(std::vector<Query>{}, berlinCalendar().at(0, 14), Days::currentZone()),
            berlinCalendar().day(0));
  EXPECT_EQ(earliestStart({q("90d")}, berlinCalendar().at(0, 14), Days::currentZone()),
            berlinCalendar().day(-179));
}

TEST_F(EmailHistoryTest, ColumnLeavesOutDaysWithoutTheMetric) {
  const EmailKit::DayTable table{
      {"2026-05-01", {{"opens", 3}}}, {"2026-05-02", {{"sent", 9}}}, {"2026-05-03", {}}};
  EXPECT_EQ(EmailKit::column(table, "opens"), (DayMap{{"2026-05-01", 3}}));
}

TEST_F(EmailHistoryTest, MissingKeyFailsAsAuth) {
  FetchContext ctx;
  const MorviError error = thrownError([&] { serviceSecret(ctx, "key", "Kit"); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "The Kit key is missing.");
  ctx.secrets = {{"key", ""}};
  EXPECT_EQ(serviceSecret(ctx, "key", "Kit"), "");
}

}  // namespace morvi::email_history_test
