#include "connectors/email/kit/kit_broadcasts.h"

#include "connectors/email/kit/kit_fixture.h"
#include "connectors/shared/internet_time.h"

namespace morvi::kit_test {

using namespace morvi::test;

constexpr const char* kListPath = "/v4/broadcasts";
constexpr const char* kBulkPath = "/v4/broadcasts/stats";

Json broadcast(const Json& id, double sentAt, std::string subject = "News") {
  return {{"id", id}, {"subject", subject}, {"send_at", internetTimeText(sentAt)}};
}

Json statsOf(const Json& id, double recipients, double opened, double clicks) {
  return {{"id", id},
          {"stats", {{"recipients", recipients}, {"emails_opened", opened}, {"total_clicks", clicks}}}};
}

class KitBroadcastsTest : public KitTest {
 protected:
  kit::Broadcasts read(double earliest = berlinCalendar().day(-30)) {
    return kit::broadcasts("kit_key", earliest, berlinCalendar().at(0, 14), *cache);
  }
};

TEST_F(KitBroadcastsTest, ListKeepsSentBroadcastsOfTheSpanLatestFirst) {
  Json draft = broadcast(1, berlinCalendar().day(-3));
  draft["status"] = "draft";
  Json scheduled = broadcast(2, berlinCalendar().day(-3));
  scheduled["status"] = "scheduled";
  Json published{{"id", 5}, {"published_at", internetTimeText(berlinCalendar().day(-4))}};
  fake().reply("GET", kKitHost, kListPath,
               FakeReply::json({{"broadcasts",
                                 {draft, scheduled, broadcast(3, berlinCalendar().at(0, 14) + 60),
                                  broadcast("abc", berlinCalendar().day(-2)),
                                  broadcast(4, berlinCalendar().day(-5), "Old"), published,
                                  broadcast("6", berlinCalendar().day(-4), "Same"),
                                  broadcast(7, berlinCalendar().day(-40))}}}));
  fake().reply("GET", kKitHost, kBulkPath,
               FakeReply::json(
                   {{"broadcasts", {statsOf(4, 100, 40, 5), statsOf(5, 10, 1, 0), statsOf("6", 20, 2, 1)}}}));
  const auto result = read();
  ASSERT_EQ(result.items.size(), 3u);
  EXPECT_EQ(result.items[0].title, "Broadcast");  // no subject
  EXPECT_EQ(result.items[1].title, "Same");       // same time: Kit's order
  EXPECT_EQ(result.items[2].title, "Old");
  EXPECT_EQ(result.items[2].n, (std::map<std::string, double>{{"sent", 100}, {"opens", 40}, {"clicks", 5}}));
  EXPECT_FALSE(result.listing.cut());
  EXPECT_FALSE(result.firstUncounted);
  EXPECT_EQ(
      targets(),
      (std::vector<std::string>{
          std::string(kListPath) + "?slim=true&sent_after=" + berlinCalendar().key(-31) + "&per_page=500",
          std::string(kBulkPath) + "?sent_after=" + berlinCalendar().key(-31) + "&per_page=500"}));
}

TEST_F(KitBroadcastsTest, EmptyListMakesOneRequest) {
  fake().reply("GET", kKitHost, kListPath, FakeReply::json({{"broadcasts", Json::array()}}));
  const auto result = read();
  EXPECT_TRUE(result.items.empty());
  EXPECT_EQ(targets().size(), 1u);
}

TEST_F(KitBroadcastsTest, MissingStatsAreReadOneByOneTwentyAtMostAndOldOnesKept) {
  for (size_t count : {20u, 22u}) {
    fake().reset();
    Json list = Json::array();
    for (size_t i = 0; i < count; ++i)
      list.push_back(broadcast(100 + i, berlinCalendar().day(-1) - 3600.0 * i));
    fake().reply("GET", kKitHost, kListPath, FakeReply::json({{"broadcasts", list}}));
    fake().reply("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 404));
    for (size_t i = 0; i < count; ++i) {
      fake().replyAlways("GET", kKitHost, "/v4/broadcasts/" + std::to_string(100 + i) + "/stats",
                         FakeReply::json({{"broadcast", statsOf(100 + i, 10, 5, 1)}}));
    }
    const auto result = read();
    EXPECT_EQ(result.items.size(), 20u);
    EXPECT_EQ(fake().requests().size(), 22u);
    EXPECT_EQ(result.firstUncounted,
              count > 20 ? std::optional<double>(berlinCalendar().day(-1) - 3600.0 * 20) : std::nullopt);
  }

  // Fifteen days old: kept, and the next read takes it from the cache. Ten days old: not kept.
  fake().reset();
  const Json list{{"broadcasts",
                   {broadcast(200, berlinCalendar().at(0, 14) - 10 * 86400.0),
                    broadcast(201, berlinCalendar().at(0, 14) - 15 * 86400.0)}}};
  for (int round = 0; round < 2; ++round) {
    fake().reply("GET", kKitHost, kListPath, FakeReply::json(list));
    fake().reply("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 500));
    fake().reply("GET", kKitHost, "/v4/broadcasts/200/stats",
                 FakeReply::json({{"broadcast", statsOf(200, 8, 4, 2)}}));
    fake().reply("GET", kKitHost, "/v4/broadcasts/201/stats",
                 FakeReply::json({{"broadcast", statsOf(201, 9, 3, 1)}}));
    EXPECT_EQ(read().items.size(), 2u);
  }
  EXPECT_FALSE(cache->kv("kit:bc:200"));
  EXPECT_EQ(EmailKit::loadJSON(*cache, "kit:bc:201"), (Json{{"sent", 9}, {"opens", 3}, {"clicks", 1}}));
  EXPECT_EQ(sentTo("/v4/broadcasts/201/stats").size(), 1u);
  EXPECT_EQ(sentTo("/v4/broadcasts/200/stats").size(), 2u);
}

TEST_F(KitBroadcastsTest, StatusesOfTheStatisticsRequests) {
  const Json list{
      {"broadcasts", {broadcast(1, berlinCalendar().day(-1)), broadcast(2, berlinCalendar().day(-2))}}};
  struct Case {
    const char* path;
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
  };
  // Kit's refusal, source: https://developers.kit.com/api-reference/v4.json (the 401 example).
  const Json invalid{{"errors", {"The access token is invalid"}}};
  const Case cases[] = {
      {kBulkPath, FakeReply::json(invalid, 401), MorviError::Kind::auth,
       "Kit refused the credentials: The access token is invalid"},
      {kBulkPath, FakeReply::rateLimited("12"), MorviError::Kind::rateLimited,
       "Kit is rate limiting requests."},
      {kBulkPath, FakeReply::text("oops"), MorviError::Kind::provider,
       "The provider sent a reply that is not JSON."},
      {"/v4/broadcasts/1/stats", FakeReply::rateLimited("12"), MorviError::Kind::rateLimited,
       "Kit is rate limiting requests."},
      {"/v4/broadcasts/1/stats", FakeReply::json(invalid, 401), MorviError::Kind::auth,
       "Kit refused the credentials: The access token is invalid"},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kKitHost, kListPath, FakeReply::json(list));
    fake().replyAlways("GET", kKitHost, kBulkPath, FakeReply::json(Json::object(), 404));
    fake().reply("GET", kKitHost, c.path, c.reply);
    const MorviError error = thrownError([&] { read(); });
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
  }
}

// A broadcast of Kit's list, trimmed from
// https://developers.kit.com/api-reference/broadcasts/list-broadcasts.
Json listedBroadcast(int id, double createdAt, double sentAt) {
  return {{"id", id},
          {"publication_id", id},
          {"created_at", internetTimeText(createdAt)},
          {"subject", "Issue " + std::to_string(id)},
          {"published_at", nullptr},
          {"send_at", internetTimeText(sentAt)},
          {"status", "completed"}};
}

// Two broadcasts of the week and one of the week before, the bulk statistics leaving some out: a
// broadcast whose own statistics cannot be read is never dropped in silence. Kit no longer having
// it leaves it out with a note, and the figures it would have counted in compare with nothing; an
// outage or an unreadable reply ends the fetch, so the last figures stay.
TEST_F(KitBroadcastsTest, ABroadcastWhoseStatisticsCannotBeReadNeverVanishes) {
  struct Sent {
    int id;
    int day;
    double recipients, opened, clicks;
  };
  const Sent sent[] = {{11, -1, 2300, 1040, 117}, {12, -3, 2250, 900, 80}, {13, -9, 1000, 400, 50}};
  // Kit's 404, from https://developers.kit.com/api-reference/v4.json; its 500 comes with no body
  // documented (https://developers.kit.com/api-reference/response-codes).
  const FakeReply notFound = FakeReply::json({{"errors", {"Not Found"}}}, 404);
  struct Case {
    const char* name;
    std::vector<int> leftOut;  // by the bulk statistics
    FakeReply single;          // each one's own statistics
    std::optional<std::string> error;
    double recipients = 0, opened = 0, clicks = 0;
    std::optional<double> previous;
    std::optional<std::string> note;
    std::optional<std::string> chartNote;
  };
  const std::string oneGone = "Kit no longer has the statistics of 1 broadcast, which is not counted.";
  const Case cases[] = {
      {"read one by one", {12}, FakeReply::json({{"broadcast", statsOf(12, 2250, 900, 80)}}), std::nullopt,
       4550, 1940, 197, 1000, std::nullopt, std::nullopt},
      {"gone", {12}, notFound, std::nullopt, 2300, 1040, 117, std::nullopt, oneGone, oneGone},
      {"two gone", {11, 12}, notFound, std::nullopt, 0, 0, 0, std::nullopt,
       "Kit no longer has the statistics of 2 broadcasts, which are not counted.",
       "Kit no longer has the statistics of 2 broadcasts, which are not counted."},
      {"gone from the week before", {13}, notFound, std::nullopt, 4550, 1940, 197, std::nullopt,
       "Kit no longer has the statistics of 1 broadcast in the period before, so there is no comparison.",
       std::nullopt},
      {"outage", {12}, FakeReply::text("", 500), "Kit answered 500."},
      {"unreadable", {12}, FakeReply::json(Json::object()), "The provider sent an unexpected reply."},
  };
  const Query recipients = query("sent", QueryKind::total);
  const Query opens = query("opens", QueryKind::total);
  const Query clicks = query("clicks", QueryKind::total);
  const Query chart = query("sent", QueryKind::series);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    Json list = Json::array();
    Json bulk = Json::array();
    for (const Sent& one : sent) {
      const double at = berlinCalendar().at(one.day, 9);
      list.push_back(listedBroadcast(one.id, at - 3600, at));
      if (std::ranges::find(c.leftOut, one.id) == c.leftOut.end())
        bulk.push_back(statsOf(one.id, one.recipients, one.opened, one.clicks));
    }
    fake().reply("GET", kKitHost, kListPath, FakeReply::json({{"broadcasts", list}}));
    fake().reply("GET", kKitHost, kBulkPath, FakeReply::json({{"broadcasts", bulk}}));
    for (const int id : c.leftOut)
      fake().replyAlways("GET", kKitHost, "/v4/broadcasts/" + std::to_string(id) + "/stats", c.single);

    const std::vector<Query> queries{recipients, opens, clicks, chart};
    if (c.error) {
      EXPECT_EQ(thrownError([&] { fetch(queries); }).message(), *c.error);
      continue;
    }
    const auto results = fetch(queries);
    EXPECT_EQ(results.at(recipients.key()).value, c.recipients);
    EXPECT_EQ(results.at(opens.key()).value, c.opened);
    EXPECT_EQ(results.at(clicks.key()).value, c.clicks);
    EXPECT_EQ(results.at(recipients.key()).previous, c.previous);
    for (const Query& total : {recipients, opens, clicks}) EXPECT_EQ(results.at(total.key()).note, c.note);
    EXPECT_EQ(results.at(chart.key()).series->size(), 7u);
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
  }
}

// Kit lists broadcasts by their creation, newest first, and a cut list stands where its last one was
// created: one written ten days ago and sent yesterday leaves the week read whole, and only the
// week before unread.
TEST_F(KitBroadcastsTest, ACutListStandsWhereItsLastBroadcastWasCreated) {
  const std::vector<Json> listed{listedBroadcast(2, berlinCalendar().at(0, 8), berlinCalendar().at(0, 9)),
                                 listedBroadcast(1, berlinCalendar().at(-10, 8), berlinCalendar().at(-1, 9))};
  const Query recipients = query("sent", QueryKind::total);
  const Query chart = query("sent", QueryKind::series);
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    fake().reset();
    Json page{{"broadcasts", listed},
              {"pagination",
               {{"has_previous_page", false},
                {"has_next_page", cut},
                {"start_cursor", "WzE4Nl0="},
                {"end_cursor", "WzE4NV0="},
                {"per_page", 500}}}};
    fake().reply("GET", kKitHost, kListPath, FakeReply::json(page));
    fake().reply("GET", kKitHost, kBulkPath,
                 FakeReply::json({{"broadcasts", {statsOf(2, 300, 30, 3), statsOf(1, 200, 20, 2)}}}));
    const auto results = fetch({recipients, chart});
    EXPECT_EQ(results.at(recipients.key()).value, 500);
    EXPECT_EQ(results.at(recipients.key()).previous, cut ? std::nullopt : std::optional<double>(0));
    EXPECT_EQ(
        results.at(recipients.key()).note,
        cut ? std::optional<std::string>(
                  "Kit's list stopped at 2 broadcasts, inside the period before, so there is no comparison.")
            : std::nullopt);
    EXPECT_EQ(results.at(chart.key()).series->size(), 7u);
    EXPECT_EQ(results.at(chart.key()).note, std::nullopt);
  }
}

// Kit's statistics of a sent broadcast, trimmed from
// https://developers.kit.com/api-reference/broadcasts/get-stats-for-a-list-of-broadcasts: 1,000
// recipients, 400 of them opened it.
Json sentStats() {
  return {{"recipients", 1000},
          {"open_rate", 40.0},
          {"emails_opened", 400},
          {"click_rate", 5.0},
          {"unsubscribe_rate", 0.1},
          {"unsubscribes", 1},
          {"total_clicks", 50},
          {"show_total_clicks", true},
          {"status", "completed"},
          {"progress", 100.0},
          {"open_tracking_disabled", false},
          {"click_tracking_disabled", false}};
}

// `perDay` broadcasts on every `every`th day of the 60 up to day T, latest first, trimmed from
// https://developers.kit.com/api-reference/broadcasts/list-broadcasts.
std::vector<Json> broadcastsOfSixtyDays(int every, int perDay) {
  std::vector<Json> sent;
  for (int day = 0; day > -60; day -= every) {
    for (int n = 0; n < perDay; ++n) sent.push_back(berlinCalendar().at(day, 9) - 60.0 * n);
  }
  std::vector<Json> all;
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::string at = internetTimeText(sent[i].get<double>());
    all.push_back({{"id", sent.size() - i},
                   {"publication_id", sent.size() - i},
                   {"created_at", at},
                   {"subject", "Issue " + std::to_string(sent.size() - i)},
                   {"preview_text", nullptr},
                   {"description", nullptr},
                   {"public", false},
                   {"published_at", nullptr},
                   {"send_at", at},
                   {"thumbnail_alt", nullptr},
                   {"thumbnail_url", nullptr},
                   {"public_url", nullptr},
                   {"email_address", "greetings@kit.dev"},
                   {"email_template", {{"id", 6}, {"name", "Text Only"}}},
                   {"subscriber_filter", {{{"all", {{{"type", "all_subscribers"}}}}}}},
                   {"status", "completed"}});
  }
  return all;
}

// One page of a Kit listing: `per_page` items from the `after` cursor on, with Kit's pagination.
Json kitPage(const std::string& field, std::vector<Json> items, const RecordedRequest& request) {
  const std::string after = queryValue(request, "after");
  const std::string perPage = queryValue(request, "per_page");
  const size_t from = after.empty() ? 0 : std::stoul(after);
  const size_t size = perPage.empty() ? 500 : std::stoul(perPage);
  const size_t to = std::min(items.size(), from + size);
  Json page = Json::array();
  for (size_t i = from; i < to; ++i) page.push_back(std::move(items[i]));
  return {{field, page},
          {"pagination",
           {{"has_previous_page", from > 0},
            {"has_next_page", to < items.size()},
            {"start_cursor", std::to_string(from)},
            {"end_cursor", std::to_string(to)},
            {"per_page", size}}}};
}

// A busy account's broadcasts: one page of Kit's list (500, the latest first), their statistics in
// bulk where the plan has them, else the 20 latest read one by one. The broadcasts left out are the
// oldest: a month is compared with the month before only where that month was read whole, and a
// chart starts at the first day read whole.
TEST_F(KitBroadcastsTest, BroadcastFiguresKeepOnlyTheDaysReadWhole) {
  const std::string listCut = "More than 500 broadcasts in this period; the total is partial.";
  const std::string uncounted = "Only the 20 latest broadcasts are counted.";
  struct Case {
    const char* name;
    int every;
    int perDay;
    bool bulkStats;  // the plan has statistics in bulk
    double sent;
    std::optional<double> previous;
    std::optional<std::string> note;
    int firstChartDay;
    std::optional<std::string> chartNote;
    std::optional<std::string> listNote;
    size_t requests;
  };
  const Case cases[] = {
      // A broadcast every other day: the 20 latest reach back to day T-38.
      {"statistics cut inside the period before", 2, 1, false, 15000, std::nullopt,
       "Only the 20 latest broadcasts are counted, and older ones fall in the period before, so there is "
       "no comparison.",
       -29, std::nullopt, std::nullopt, 22},
      // Two a day: the 20 latest are the last 10 days'.
      {"statistics cut inside the current period", 1, 2, false, 20000, std::nullopt, uncounted, -9,
       "Only the 20 latest broadcasts are counted; the chart starts at the first day read whole.", uncounted,
       22},
      // Ten a day: the list's 500 reach back to day T-49.
      {"list cut inside the period before", 1, 10, true, 300000, std::nullopt,
       "Kit's list stopped at 500 broadcasts, inside the period before, so there is no comparison.", -29,
       std::nullopt, std::nullopt, 2},
      // Twenty a day: the list's 500 are the last 25 days'.
      {"list cut inside the current period", 1, 20, true, 500000, std::nullopt, listCut, -23,
       "More than 500 broadcasts in this period; the total is partial and the chart starts at the first day "
       "read whole.",
       listCut, 2},
      {"not cut", 1, 1, true, 30000, 30000, std::nullopt, -29, std::nullopt, std::nullopt, 2},
  };
  const Query sent = query("sent", QueryKind::total, "30d");
  const Query rate = query("open_rate", QueryKind::total, "30d");
  const Query chart = query("sent", QueryKind::series, "30d");
  const Query top = query("opens", QueryKind::list, "30d", "broadcasts");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    const std::vector<Json> listed = broadcastsOfSixtyDays(c.every, c.perDay);
    fake().replyBy("GET", kKitHost, kListPath, [&listed](const RecordedRequest& request) {
      return FakeReply::json(kitPage("broadcasts", listed, request));
    });
    std::vector<Json> stats;
    for (const Json& broadcast : listed) {
      stats.push_back({{"id", broadcast["id"]},
                       {"subject", broadcast["subject"]},
                       {"send_at", broadcast["send_at"]},
                       {"stats", sentStats()}});
      fake().replyAlways("GET", kKitHost, "/v4/broadcasts/" + broadcast["id"].dump() + "/stats",
                         FakeReply::json({{"broadcast", {{"id", broadcast["id"]}, {"stats", sentStats()}}}}));
    }
    // https://developers.kit.com/api-reference/broadcasts/get-stats-for-a-list-of-broadcasts (403).
    fake().replyBy("GET", kKitHost, kBulkPath, [&](const RecordedRequest& request) {
      return c.bulkStats ? FakeReply::json(kitPage("broadcasts", stats, request))
                         : FakeReply::json(Json::object(), 403);
    });
    const auto results = fetch({sent, rate, chart, top});

    EXPECT_EQ(results.at(sent.key()).value, c.sent);
    EXPECT_EQ(results.at(sent.key()).previous, c.previous);
    EXPECT_EQ(results.at(sent.key()).note, c.note);
    EXPECT_EQ(results.at(rate.key()).value, 40);
    EXPECT_EQ(results.at(rate.key()).previous, c.previous ? std::optional<double>(40) : std::nullopt);
    EXPECT_EQ(results.at(rate.key()).note, c.note);

    const QueryResult& series = results.at(chart.key());
    ASSERT_TRUE(series.series);
    ASSERT_EQ(series.series->size(), static_cast<size_t>(1 - c.firstChartDay));
    for (size_t i = 0; i < series.series->size(); ++i) {
      const int day = c.firstChartDay + static_cast<int>(i);
      EXPECT_EQ((*series.series)[i].t, berlinCalendar().day(day));
      EXPECT_EQ((*series.series)[i].v, -day % c.every == 0 ? 1000 * c.perDay : 0);
    }
    EXPECT_EQ(series.note, c.chartNote);

    EXPECT_EQ(results.at(top.key()).note, c.listNote);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

}  // namespace morvi::kit_test
