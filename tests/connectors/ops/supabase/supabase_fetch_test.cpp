#include <gtest/gtest.h>

#include "connectors/ops/ops_connector_test.h"
#include "connectors/ops/supabase/supabase_connector.h"

namespace morvi::supabase_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kSupabaseHost = "api.supabase.com";
constexpr const char* kUsage = "/v1/projects/abc123/analytics/endpoints/usage.api-counts";
constexpr const char* kHealth = "/v1/projects/abc123/health";
constexpr const char* kDisk = "/v1/projects/abc123/config/disk/util";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kHistoryNote = "Supabase reports seven days; older days build up on this computer.";

Json bucket(int offset, double rest, double auth = 0, double storage = 0, double realtime = 0) {
  return {{"timestamp", utcCalendar().key(offset) + "T00:00:00.000Z"},
          {"total_rest_requests", rest},
          {"total_auth_requests", auth},
          {"total_storage_requests", storage},
          {"total_realtime_requests", realtime}};
}

// Buckets of the days T + from .. T + to, each day with `rest` database requests.
Json usage(int from, int to, double rest = 10) {
  Json buckets = Json::array();
  for (int d = from; d <= to; ++d) buckets.push_back(bucket(d, rest, 1));
  return {{"result", buckets}};
}

class SupabaseFetchTest : public OpsConnectorTest {
 protected:
  SupabaseFetchTest() : OpsConnectorTest("src-sb", Provider::supabase, {{"token", "sbp_token"}}, "prj_1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("abc123"), queries, at());
  }

  std::vector<std::string> keptDays(const std::string& metric) const {
    std::vector<std::string> days;
    for (const auto& row : cache->daily("prj_1", metric, "0000-00-00", "9999-99-99")) days.push_back(row.day);
    return days;
  }

  static std::vector<std::string> keys(int from, int to) {
    std::vector<std::string> days;
    for (int d = from; d <= to; ++d) days.push_back(utcCalendar().key(d));
    return days;
  }

  SupabaseConnector connector;
};

TEST_F(SupabaseFetchTest, TokenThenRefAreCheckedBeforeAnyRequest) {
  FetchContext noToken = at();
  noToken.secrets.clear();
  expectError(thrownError([&] { connector.fetch(project("Bad ref"), {}, noToken); }),
              {{}, Kind::auth, "The Supabase token is missing."});
  for (const char* ref : {"Abc", "ab-c", "ab c", ""}) {
    expectError(
        thrownError([&] { connector.fetch(project(ref), {query("disk_used", QueryKind::total)}, at()); }),
        {{}, Kind::invalid, "This Supabase project ref is not valid."});
  }
  EXPECT_TRUE(fake().requests().empty());

  const std::vector<Query> unserved{
      query("api_requests", QueryKind::realtime), query("services_unhealthy", QueryKind::series),
      query("rest_requests", QueryKind::list, "7d", "services"), query("api_requests", QueryKind::list),
      query("disk_used", QueryKind::series)};
  const auto results = fetch(unserved);
  for (const Query& q : unserved)
    EXPECT_EQ(results.at(q.key()),
              QueryResult::failed(kUnoffered, MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SupabaseFetchTest, UsageDaysAreKeptOnceANewerDayArrives) {
  struct Case {
    Json reply;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {usage(-7, 0), keys(-7, -1)},
      {usage(-7, -1), keys(-7, -2)},
      {usage(-3, -3), {}},
      {usage(-2, 1), keys(-2, -1)},  // a day after today (a clock behind) is never kept either
  };
  for (const Case& c : cases) {
    fake().reset();
    cache = std::make_shared<Cache>(Cache::inMemory);
    fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json(c.reply));
    fetch({query("api_requests", QueryKind::total)});
    EXPECT_EQ(keptDays("rest_requests"), c.kept);
    EXPECT_EQ(keptDays("realtime_requests"), c.kept);
    EXPECT_TRUE(keptDays("api_requests").empty());
  }
  EXPECT_EQ(fake().requests()[0].query, "interval=7day");
}

TEST_F(SupabaseFetchTest, BucketsAddUpByDay) {
  Json reply = usage(-1, 0, 0);
  reply["result"].push_back(bucket(-1, 3, 4, 5, 6));
  reply["result"].push_back(
      {{"timestamp", utcCalendar().key(-1)}, {"total_rest_requests", "12"}, {"total_auth_requests", "x"}});
  reply["result"].push_back({{"timestamp", "2026-03"}, {"total_rest_requests", 100}});
  reply["result"].push_back({{"timestamp", 20260309}, {"total_rest_requests", 100}});
  fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json(reply));
  const Query all = query("api_requests", QueryKind::total, "yesterday");
  const Query rest = query("rest_requests", QueryKind::total, "yesterday");
  const auto results = fetch({all, rest});
  EXPECT_EQ(results.at(rest.key()).value, 15);
  EXPECT_EQ(results.at(all.key()).value, 15 + 1 + 4 + 5 + 6);
  EXPECT_EQ(cache->daily("prj_1", "rest_requests", utcCalendar().key(-1), utcCalendar().key(-1)),
            (std::vector<Cache::DayValue>{{utcCalendar().key(-1), 15}}));
}

TEST_F(SupabaseFetchTest, LongerRangesBuildUpFromKeptDays) {
  fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json(usage(-6, 0)));
  const Query week = query("api_requests", QueryKind::total, "7d");
  const Query month = query("api_requests", QueryKind::total, "30d");
  const Query today = query("rest_requests", QueryKind::total, "today");
  const Query monthSeries = query("api_requests", QueryKind::series, "30d");
  auto results = fetch({week, month, today, monthSeries});
  EXPECT_EQ(
      results.at(week.key()),
      (QueryResult{.status = "ok", .value = 77, .unit = MetricUnit::count, .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(month.key()).note, kHistoryNote);
  EXPECT_EQ(results.at(month.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(today.key()).previous, 10);
  EXPECT_EQ(results.at(today.key()).note, std::nullopt);
  EXPECT_EQ(results.at(monthSeries.key()).note, kHistoryNote);
  // Days before the seven Supabase reports are not known, so they are not drawn as zeros.
  ASSERT_EQ(results.at(monthSeries.key()).series->size(), 7u);
  EXPECT_EQ(results.at(monthSeries.key()).series->front().t, utcCalendar().day(-6));

  // Kept days reach back for the previous period.
  for (int d = -59; d <= -7; ++d) cache->setDaily("prj_1", "auth_requests", utcCalendar().key(d), 2);
  fake().reset();
  fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json(usage(-6, 0)));
  results = fetch({month, week});
  EXPECT_EQ(results.at(month.key()), (QueryResult{.status = "ok",
                                                  .value = 77 + 23 * 2,
                                                  .previous = 60,
                                                  .unit = MetricUnit::count,
                                                  .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(week.key()).previous, 14);
}

// Equal counts would otherwise keep the table's order rather than a fixed one.
TEST_F(SupabaseFetchTest, RequestsByServiceRankByCountThenTitle) {
  fake().reply(
      "GET", kSupabaseHost, kUsage,
      FakeReply::json({{"result", Json::array({bucket(-1, 5, 9, 7, 7), bucket(-20, 0, 0, 0, 99)})}}));
  const Query byService = query("api_requests", QueryKind::list, "7d", "services");
  const auto results = fetch({byService});
  EXPECT_EQ(results.at(byService.key()),
            (QueryResult{
                .status = "ok",
                .rows = std::vector<Row>{{"Auth", 9}, {"Realtime", 7}, {"Storage", 7}, {"Database API", 5}},
                .unit = MetricUnit::count,
                .asOf = utcCalendar().at(0, 12)}));

  fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json({{"result", Json::array()}}));
  const Query quiet = query("api_requests", QueryKind::list, "today", "services");
  const auto empty = fetch({quiet});
  EXPECT_EQ(empty.at(quiet.key()).status, "empty");
  EXPECT_EQ(empty.at(quiet.key()).rows, std::vector<Row>{});
}

TEST_F(SupabaseFetchTest, UnhealthyServicesAndDisk) {
  fake().reply("GET", kSupabaseHost, kHealth,
               FakeReply::json(Json::array({{{"name", "storage"}, {"status", "UNHEALTHY"}},
                                            {{"name", "db"}, {"status", "ACTIVE_HEALTHY"}},
                                            {{"name", "rest"}, {"status", "unhealthy"}},
                                            {{"status", "UNHEALTHY"}},
                                            {{"name", "auth"}, {"status", "UNHEALTHY"}}})));
  fake().reply("GET", kSupabaseHost, kDisk,
               FakeReply::json({{"metrics", {{"fs_used_bytes", "250"}, {"fs_size_bytes", 1000}}}}));
  const Query total = query("services_unhealthy", QueryKind::total);
  const Query now = query("services_unhealthy", QueryKind::realtime, "today");
  const Query used = query("disk_used", QueryKind::total);
  const Query share = query("disk_used_percent", QueryKind::total);
  auto results = fetch({total, now, used, share});
  const QueryResult sick{.status = "ok",
                         .value = 2,
                         .unit = MetricUnit::count,
                         .asOf = utcCalendar().at(0, 12),
                         .note = "auth, storage"};
  EXPECT_EQ(results.at(total.key()), sick);
  EXPECT_EQ(results.at(now.key()), sick);
  EXPECT_EQ(results.at(used.key()),
            (QueryResult{
                .status = "ok", .value = 250, .unit = MetricUnit::count, .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(share.key()),
            (QueryResult{
                .status = "ok", .value = 25, .unit = MetricUnit::percent, .asOf = utcCalendar().at(0, 12)}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kHealth);

  fake().reset();
  fake().reply("GET", kSupabaseHost, kHealth,
               FakeReply::json(Json::array({{{"name", "db"}, {"status", "ACTIVE_HEALTHY"}}})));
  fake().reply("GET", kSupabaseHost, kDisk, FakeReply::json({{"metrics", {{"fs_size_bytes", 0}}}}));
  results = fetch({total, used, share});
  EXPECT_EQ(
      results.at(total.key()),
      (QueryResult{.status = "ok", .value = 0, .unit = MetricUnit::count, .asOf = utcCalendar().at(0, 12)}));
  EXPECT_EQ(results.at(used.key()).value, 0);
  EXPECT_EQ(results.at(share.key()), QueryResult::empty(MetricUnit::percent, utcCalendar().at(0, 12)));
}

// A service of the health reply in the shape of the Management API's published description
// (https://api.supabase.com/api/v1-json, V1ServiceHealthResponse), trimmed.
Json serviceHealth(const std::string& name, const std::string& status) {
  return {{"name", name}, {"healthy", status == "ACTIVE_HEALTHY"}, {"status", status}};
}

TEST_F(SupabaseFetchTest, HealthAsksForEachServiceAndListsAFewNames) {
  Json services = Json::array({serviceHealth("db", "ACTIVE_HEALTHY")});
  for (int i = 0; i < 12; ++i)
    services.push_back(serviceHealth("edge-" + std::to_string(10 + i), "UNHEALTHY"));
  fake().reply("GET", kSupabaseHost, kHealth, FakeReply::json(services));
  const Query total = query("services_unhealthy", QueryKind::total);
  const QueryResult answer = fetch({total}).at(total.key());
  EXPECT_EQ(answer.value, 12);
  EXPECT_EQ(
      answer.note,
      "edge-10, edge-11, edge-12, edge-13, edge-14, edge-15, edge-16, edge-17, edge-18, edge-19 and 2 more");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query,
            "services=auth&services=db&services=pooler&services=realtime&services=rest&services=storage");
}

TEST_F(SupabaseFetchTest, FiguresThatCannotBeTrueFailTheirAnswers) {
  fake().reply("GET", kSupabaseHost, kUsage,
               FakeReply::json({{"result", Json::array({bucket(-1, 1e308), bucket(0, 1e308)})}}));
  fake().reply("GET", kSupabaseHost, kDisk,
               FakeReply::json({{"metrics", {{"fs_used_bytes", 2000}, {"fs_size_bytes", 1000}}}}));
  const Query requests = query("api_requests", QueryKind::total);
  const Query rest = query("rest_requests", QueryKind::series);
  const Query auth = query("auth_requests", QueryKind::total);
  const Query used = query("disk_used", QueryKind::total);
  const Query share = query("disk_used_percent", QueryKind::total);
  auto results = fetch({requests, rest, auth, used, share});
  const std::string counts = "Supabase sent request counts that cannot be true (negative or too large).";
  const std::string disk =
      "Supabase sent disk figures that cannot be true (negative, too large, or more used than the disk "
      "holds).";
  EXPECT_EQ(results.at(requests.key()),
            QueryResult::failed(counts, MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_EQ(results.at(rest.key()), QueryResult::failed(counts, MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_EQ(results.at(auth.key()).value, 0);
  EXPECT_EQ(results.at(used.key()).value, 2000);
  EXPECT_EQ(results.at(share.key()), QueryResult::failed(disk, MetricUnit::percent, utcCalendar().at(0, 12)));

  fake().reset();
  fake().reply("GET", kSupabaseHost, kDisk,
               FakeReply::json({{"metrics", {{"fs_used_bytes", -5}, {"fs_size_bytes", 1000}}}}));
  results = fetch({used});
  EXPECT_EQ(results.at(used.key()), QueryResult::failed(disk, MetricUnit::count, utcCalendar().at(0, 12)));
}

TEST_F(SupabaseFetchTest, AProviderFailureFailsOnlyItsGroup) {
  fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json({{"message", "boom"}}, 500));
  fake().reply("GET", kSupabaseHost, kHealth, FakeReply::json(Json::array()));
  fake().reply("GET", kSupabaseHost, kDisk, FakeReply::text("<html>"));
  const Query requests = query("rest_requests", QueryKind::series);
  const Query unhealthy = query("services_unhealthy", QueryKind::total);
  const Query used = query("disk_used", QueryKind::total);
  const Query share = query("disk_used_percent", QueryKind::total);
  const auto results = fetch({requests, unhealthy, used, share});
  EXPECT_EQ(results.at(requests.key()),
            QueryResult::failed("Supabase answered 500: boom", MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_EQ(results.at(unhealthy.key()).value, 0);
  const std::string notJson = "The provider sent a reply that is not JSON.";
  EXPECT_EQ(results.at(used.key()), QueryResult::failed(notJson, MetricUnit::count, utcCalendar().at(0, 12)));
  EXPECT_EQ(results.at(share.key()),
            QueryResult::failed(notJson, MetricUnit::percent, utcCalendar().at(0, 12)));

  fake().reset();
  fake().reply("GET", kSupabaseHost, kUsage, FakeReply::json(usage(-2, 0)));
  fake().reply("GET", kSupabaseHost, kHealth, FakeReply::json({{"message", "JWT expired"}}, 401));
  expectError(thrownError([&] {
                fetch({requests, unhealthy, used});
              }),
              {{}, Kind::auth, "Supabase refused the credentials: JWT expired"});
  EXPECT_EQ(keptDays("rest_requests"), keys(-2, -1));
  EXPECT_EQ(fake().requests().size(), 2u);
}

}  // namespace morvi::supabase_test
