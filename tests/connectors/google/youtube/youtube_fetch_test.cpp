/*
 * Checks how YouTubeConnector turns a batch of queries into HTTP requests and the replies into one
 * QueryResult per query. The tests queue fake replies, run fetch and look at the requests, the
 * results or the error thrown. The daily report goes out first and feeds totals and series; the
 * channel count follows when a subscriber total is asked for, then each list sends its own report,
 * and video lists add a title lookup. Replies for the same path are used up in the order they were
 * queued, so a test must queue them in the order the connector asks. Day offsets count back from
 * today.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/google/youtube/youtube_fixture.h"
#include "core/engine/answer_check.h"

namespace morvi::youtube_test {

using Kind = MorviError::Kind;

// The message of a result whose metric and shape do not go together, or of a subscriber total
// whose channel reply holds no items. It arrives inside that one result and is not thrown, so the
// other queries of the same fetch still get their answers.
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
// The order fixes the columns of a daily row: after the day come views, minutes watched,
// subscribers gained, subscribers lost, likes and comments. The rows built in channelDays follow
// it, so a metric moved here must move there too. %2C is an encoded comma.
constexpr const char* kDailyMetrics =
    "metrics=views%2CestimatedMinutesWatched%2CsubscribersGained%2CsubscribersLost%2Clikes%2Ccomments";

// Compared as a whole string, so the order and the encoding of the parameters count; the filter
// decodes to channel==UC1. The two starts used below fit twice the longest period plus five days:
// 2 * 7 + 5 = 19 for a week and 2 * 90 + 5 = 185 for 90 days.
std::string dailyQuery(int from) {
  return "ids=channel%3D%3DUC1&startDate=" + trailingCalendar().key(from) +
         "&endDate=" + trailingCalendar().key(0) + "&" + kDailyMetrics + "&dimensions=day&sort=day";
}
// Both dates are included, so -8 to -2 covers seven days. The minus sign before the metric sorts
// the largest values first, which is what makes a reply cut at max rows a top list.
std::string listQuery(int from, int to, const std::string& metric, const std::string& dimension,
                      const std::string& max) {
  return "ids=channel%3D%3DUC1&startDate=" + trailingCalendar().key(from) +
         "&endDate=" + trailingCalendar().key(to) + "&metrics=" + metric + "&dimensions=" + dimension +
         "&sort=-" + metric + "&maxResults=" + max;
}
// The innermost extra braces make "items" an array with one channel. The count is taken as Json so
// that a caller can pass it as a string, the form in which the Data API sends its counts.
FakeReply statistics(const Json& count) {
  return FakeReply::json({{"items", {{{"statistics", {{"subscriberCount", count}}}}}}});
}

// Days -8 to -2 (UTC; day -5 missing) each hold 10 views, 3 minutes watched, 5 new and 1 lost
// subscriber, 2 likes; days -15 to -9 hold 4 views each. Day -2 is the newest with data.
Json channelDays() {
  // Three rows that cannot be used: an empty one, one whose day is a number and one that is not an
  // array. They have to be skipped without failing the report or changing a sum.
  Json rows = Json::array({Json::array(), Json::array({1, 2}), "x"});
  for (int day = -15; day <= -2; ++day) {
    if (day == -5) continue;
    // The closing true sits in the comments column and is read as 1. The older rows stop after the
    // minutes, which are the text "9" and add nothing, so the earlier week has views but a watch
    // time of 0.
    rows.push_back(day >= -8 ? Json::array({trailingCalendar().key(day), 10, 3, 5, 1, 2, true})
                             : Json::array({trailingCalendar().key(day), 4, "9"}));
  }
  return rows;
}

// Eight queries need just two requests: the totals and series are worked out from the same daily
// rows, and only the subscriber total also needs the channel count.
TEST_F(YouTubeTest, TotalsAndSeriesComeFromOneDailyReport) {
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(channelDays()));
  fake().reply("GET", kApisHost, kChannelsPath, statistics("1000"));
  const std::vector<Query> queries{
      query("views", QueryKind::total),       query("watch_time", QueryKind::total),
      query("subscribers", QueryKind::total), query("subscribers", QueryKind::series),
      query("likes", QueryKind::series),      query("views", QueryKind::realtime, "today"),
      query("shares", QueryKind::total),      query("comments", QueryKind::total, "today")};
  const auto results = fetch(queries);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kReportsPath);
  EXPECT_EQ(sent[0].query, dailyQuery(-19));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.good");
  EXPECT_EQ(sent[1].path, kChannelsPath);
  EXPECT_EQ(sent[1].query, "part=statistics&id=UC1");

  // The period is the seven days ending at day -2, the newest with data, not at today. Six of
  // those days have rows, giving 6 * 10 = 60, and the seven days before give 7 * 4 = 28.
  EXPECT_EQ(results.at(queries[0].key()), (QueryResult{.status = "ok",
                                                       .value = 60,
                                                       .previous = 28,
                                                       .unit = MetricUnit::count,
                                                       .asOf = afternoon(),
                                                       .dataDate = trailingCalendar().key(-2)}));
  // The report counts minutes while the result holds seconds: 6 days of 3 minutes are 18 minutes,
  // or 1080 seconds.
  EXPECT_EQ(results.at(queries[1].key()).value, 6 * 3 * 60);
  EXPECT_EQ(results.at(queries[1].key()).previous, 0);
  EXPECT_EQ(results.at(queries[1].key()).unit, MetricUnit::duration);
  // The channel reply gives only the present count, so the count a week earlier is worked back
  // from it: 6 * 5 = 30 gained less 6 * 1 = 6 lost is a net 24, and 1000 - 24 = 976.
  EXPECT_EQ(results.at(queries[2].key()), (QueryResult{.status = "ok",
                                                       .value = 1000,
                                                       .previous = 1000 - (30 - 6),
                                                       .unit = MetricUnit::count,
                                                       .asOf = afternoon(),
                                                       .dataDate = trailingCalendar().key(-2)}));
  const auto& likes = results.at(queries[4].key());
  std::vector<Point> expected;
  for (int day = -8; day <= -2; ++day) {
    // Day -5 has no row but still gets a point, with the value 0, so that the series has one point
    // for each day of the period.
    expected.push_back(
        {.t = *Days::date(trailingCalendar().key(day), Days::currentZone()), .v = day == -5 ? 0.0 : 2.0});
  }
  EXPECT_EQ(likes.series, expected);
  EXPECT_EQ(likes.value, 12);
  // A series carries the sum of its points as its value but no figure for the period before,
  // unlike a total.
  EXPECT_EQ(likes.previous, std::nullopt);
  EXPECT_EQ(likes.status, "ok");
  // "today" has no row yet, so the total falls back to one day, the newest with data, where
  // comments holds true and counts as 1.
  EXPECT_EQ(results.at(queries[7].key()).value, 1);
  // The subscribers series, the realtime views and the shares total: each fails by itself, without
  // a request of its own.
  for (const size_t i : {3, 5, 6}) {
    EXPECT_EQ(results.at(queries[i].key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  }
}

// The Data API rounds "subscriberCount" down to three significant figures: a channel that gained
// 11,730 subscribers this week shows 11,700, which would have it start the week at -30.
TEST_F(YouTubeTest, ARoundedCountKeepsItsFigureAndLeavesOutAStartBelowZeroWithANote) {
  // The reports.query reply of https://developers.google.com/youtube/analytics/reference/reports/query
  // and the channel of https://developers.google.com/youtube/v3/docs/channels (both trimmed).
  fake().reply(
      "GET", kAnalyticsHost, kReportsPath,
      FakeReply::json({{"kind", "youtubeAnalytics#resultTable"},
                       {"columnHeaders",
                        {{{"name", "day"}, {"columnType", "DIMENSION"}, {"dataType", "STRING"}},
                         {{"name", "views"}, {"columnType", "METRIC"}, {"dataType", "INTEGER"}}}},
                       {"rows", {{trailingCalendar().key(-2), 52400, 98000, 11730, 0, 3100, 420}}}}));
  fake().reply("GET", kApisHost, kChannelsPath,
               FakeReply::json({{"kind", "youtube#channelListResponse"},
                                {"items",
                                 {{{"kind", "youtube#channel"},
                                   {"id", "UC1"},
                                   {"statistics",
                                    {{"viewCount", "52400"},
                                     {"subscriberCount", "11700"},
                                     {"hiddenSubscriberCount", false},
                                     {"videoCount", "3"}}}}}}}));
  const Query subscribers = query("subscribers", QueryKind::total);
  const QueryResult answer = fetch({subscribers}).at(subscribers.key());
  // Row values are found by position and not through columnHeaders, which name just two of the
  // seven columns here: the fourth value, 11730, is the gain and the fifth, 0, the loss.
  EXPECT_EQ(answer.value, 11700);
  EXPECT_EQ(answer.previous, std::nullopt);
  EXPECT_EQ(answer.note,
            "YouTube reports a change over this period larger than the count itself, so the count before it "
            "is not shown.");
  // AnswerCheck has to pass the answer on unchanged, so a subscriber total with a note and without
  // a previous value must stay a valid answer.
  EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "subscribers"), answer);
}

TEST_F(YouTubeTest, WithoutDailyRowsTotalsAreEmptyAndListsEndTwoDaysAgo) {
  // A reply without a "rows" field is a report with no data, not a failure, so the total and the
  // series below become empty results.
  fake().reply("GET", kAnalyticsHost, kReportsPath, FakeReply::json({{"columnHeaders", Json::array()}}));
  // With no channel in the reply there is no count to show, and the subscriber total fails instead
  // of being empty.
  fake().reply("GET", kApisHost, kChannelsPath, FakeReply::json({{"items", Json::array()}}));
  // The rows are spelled out with Json::array because a braced list of pairs such as {"US", 5}
  // would become an object with the key "US".
  fake().reply("GET", kAnalyticsHost, kReportsPath,
               reportRows(Json::array({Json::array({"US", 5}), Json::array({"DE", 4})})));
  const std::vector<Query> queries{
      query("views", QueryKind::series, "90d"), query("subscribers", QueryKind::total),
      query("views", QueryKind::list, "28d", "countries"), query("comments", QueryKind::total)};
  const auto results = fetch(queries);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  // One report serves the whole batch, so the longest period in it, the 90 days of the series,
  // decides the start.
  EXPECT_EQ(sent[0].query, dailyQuery(-185));
  // Without daily rows there is no newest day to end at, so the list ends at day -2; from -29 to
  // -2 are 28 days. The result then carries no dataDate either, unlike the lists that follow a
  // filled daily report.
  EXPECT_EQ(sent[2].query, listQuery(-29, -2, "views", "country", "25"));
  EXPECT_EQ(results.at(queries[0].key()), QueryResult::empty(MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(queries[1].key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(queries[2].key()),
            (QueryResult{.status = "ok",
                         .rows = std::vector<Row>{{.label = "US", .value = 5}, {.label = "DE", .value = 4}},
                         .unit = MetricUnit::count,
                         .asOf = afternoon()}));
  EXPECT_EQ(results.at(queries[3].key()), QueryResult::empty(MetricUnit::count, afternoon()));
}

// The same zeros are judged by shape: a series made up of zeros gets the status "empty" but keeps
// its value and its seven points, while a total of 0 is a proper answer and stays "ok".
TEST_F(YouTubeTest, SeriesOfZerosAreEmptyAndTotalsOfZerosAreNot) {
  fake().reply("GET", kAnalyticsHost, kReportsPath,
               reportRows(Json::array({Json::array({trailingCalendar().key(-3), 0, 0, 0, 0, 0, 0})})));
  const std::vector<Query> queries{query("views", QueryKind::series), query("views", QueryKind::total)};
  const auto results = fetch(queries);
  EXPECT_EQ(results.at(queries[0].key()).status, "empty");
  EXPECT_EQ(results.at(queries[0].key()).value, 0);
  EXPECT_EQ(results.at(queries[0].key()).series->size(), 7u);
  EXPECT_EQ(results.at(queries[1].key()).status, "ok");
  EXPECT_EQ(results.at(queries[1].key()).value, 0);
}

TEST_F(YouTubeTest, TopListsNameTheirRows) {
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(channelDays()));
  Json videos = Json::array();
  // Two rows more than the 12 the list asks for, with values falling from 20 to 7. The connector
  // has to cut the reply itself, both in the title lookup and in the result.
  for (int i = 0; i < 14; ++i) videos.push_back(Json::array({"v" + std::to_string(i), 20 - i}));
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(videos));
  // The lookup answers for v0 twice, and the later title wins. The title of v1 is a number and
  // most videos are not in the reply at all; such rows are labelled with their id.
  fake().reply("GET", kApisHost, kVideosPath,
               FakeReply::json({{"items",
                                 {{{"id", "v0"}, {"snippet", {{"title", "First"}}}},
                                  {{"id", "v1"}, {"snippet", {{"title", 3}}}},
                                  {{"id", "v0"}, {"snippet", {{"title", "First, renamed"}}}}}}}));
  fake().reply(
      "GET", kAnalyticsHost, kReportsPath,
      reportRows(Json::array({Json::array({"YT_SEARCH", 9}), Json::array({"CAMPAIGN_CARD", 3}),
                              Json::array({"SHORTS", "7"}), Json::array({5, 5}), Json::array({"ONLY"})})));
  // 2.5 minutes become 150 seconds, so the fraction must survive until after the conversion.
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(Json::array({Json::array({"v1", 2.5})})));
  // A refused title lookup costs only the titles: the list stays "ok" and shows the id v1 as its
  // label.
  fake().reply("GET", kApisHost, kVideosPath, FakeReply::json({{"error", {{"message", "forbidden"}}}}, 403));
  const std::vector<Query> queries{query("views", QueryKind::list, "7d", "videos"),
                                   query("views", QueryKind::list, "yesterday", "sources"),
                                   query("watch_time", QueryKind::list, "7d", "videos"),
                                   query("views", QueryKind::list, "7d", "cities"),
                                   query("views", QueryKind::list, "7d")};
  const auto results = fetch(queries);

  const auto sent = fake().requests();
  // The daily report, two video lists with a title lookup each, and the sources list make six. The
  // cities list and the list without a dimension are turned down before anything is sent.
  ASSERT_EQ(sent.size(), 6u);
  // The daily report is fetched even though only lists are asked for, as its newest day, -2, sets
  // where they end.
  EXPECT_EQ(sent[1].query, listQuery(-8, -2, "views", "video", "12"));
  EXPECT_EQ(sent[2].path, kVideosPath);
  EXPECT_EQ(sent[2].query, "part=snippet&id=v0%2Cv1%2Cv2%2Cv3%2Cv4%2Cv5%2Cv6%2Cv7%2Cv8%2Cv9%2Cv10%2Cv11");
  // "yesterday" covers the single newest day with data, so both dates are -2. Sources may have 25
  // rows, videos 12.
  EXPECT_EQ(sent[3].query, listQuery(-2, -2, "views", "insightTrafficSourceType", "25"));
  EXPECT_EQ(sent[4].query, listQuery(-8, -2, "estimatedMinutesWatched", "video", "12"));

  const auto& top = results.at(queries[0].key());
  ASSERT_EQ(top.rows->size(), 12u);
  EXPECT_EQ((*top.rows)[0], (Row{.label = "First, renamed", .value = 20}));
  EXPECT_EQ((*top.rows)[1], (Row{.label = "v1", .value = 19}));
  EXPECT_EQ(top.dataDate, trailingCalendar().key(-2));
  // Two of the five rows remain: the one with a text value, the one with a number as its name and
  // the one without a value are dropped. CAMPAIGN_CARD shows how a name is made from the
  // identifier, where YT_SEARCH has a wording of its own.
  EXPECT_EQ(*results.at(queries[1].key()).rows, (std::vector<Row>{{.label = "YouTube search", .value = 9},
                                                                  {.label = "Campaign Card", .value = 3}}));
  const auto& watched = results.at(queries[2].key());
  EXPECT_EQ(*watched.rows, (std::vector<Row>{{.label = "v1", .value = 150}}));
  EXPECT_EQ(watched.unit, MetricUnit::duration);
  EXPECT_EQ(watched.status, "ok");
  EXPECT_EQ(results.at(queries[3].key()).error, kUnoffered);
  EXPECT_EQ(results.at(queries[4].key()).error, kUnoffered);
}

// A 400 and a reply that is not JSON each end up in the result of the list they belong to, while
// fetch returns normally and the total from the daily report keeps its 60 views.
TEST_F(YouTubeTest, AListTheServiceRefusesFailsAlone) {
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(channelDays()));
  fake().reply(
      "GET", kAnalyticsHost, kReportsPath,
      FakeReply::json({{"error", {{"message", "Unknown identifier (x) given in field parameters.filters."}}}},
                      400));
  fake().reply("GET", kAnalyticsHost, kReportsPath, FakeReply::text("<html>"));
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(Json::array({Json::array({"v9", 1})})));
  // Even a lost connection during the title lookup does not end the fetch; the row keeps its id,
  // v9, as its label.
  fake().reply("GET", kApisHost, kVideosPath, FakeReply::connectionLost());
  const std::vector<Query> queries{
      query("views", QueryKind::list, "7d", "countries"), query("views", QueryKind::list, "7d", "sources"),
      query("likes", QueryKind::list, "7d", "videos"), query("views", QueryKind::total)};
  const auto results = fetch(queries);
  EXPECT_EQ(
      results.at(queries[0].key()),
      QueryResult::failed("YouTube answered 400: Unknown identifier (x) given in field parameters.filters.",
                          MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(queries[1].key()), QueryResult::failed("The provider sent a reply that is not JSON.",
                                                              MetricUnit::count, afternoon()));
  const auto& likes = results.at(queries[2].key());
  EXPECT_EQ(*likes.rows, (std::vector<Row>{{.label = "v9", .value = 1}}));
  EXPECT_EQ(sentTo(kReportsPath)[3].query, listQuery(-8, -2, "views", "video", "12"));
  EXPECT_EQ(results.at(queries[3].key()).value, 60);
}

TEST_F(YouTubeTest, ARefusedReportOrCountFailsOnlyTheQueriesItServes) {
  // Google's error model (https://cloud.google.com/apis/design/errors) with the messages of the
  // Analytics API's reports.query and the Data API's channels.list refusals
  // (https://developers.google.com/youtube/v3/docs/channels/list#errors).
  const auto refused = [](const std::string& reason) {
    return FakeReply::json({{"error", {{"code", 400}, {"message", reason}}}}, 400);
  };
  const std::string reportReason = "Unknown identifier (x) given in field parameters.filters.";
  const std::string countReason =
      "A maximum of one of the following filters may be specified:id, categoryId, mine, managedByMe, "
      "forHandle, forUsername.";
  const Query views = query("views", QueryKind::total);
  const Query subscribers = query("subscribers", QueryKind::total);
  const Query countries = query("views", QueryKind::list, "7d", "countries");

  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(channelDays()));
  // The daily report succeeds here, so the views total is unaffected and only the subscriber
  // total, which needs both replies, takes on the reason given for the count.
  fake().reply("GET", kApisHost, kChannelsPath, refused(countReason));
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(Json::array({Json::array({"DE", 9})})));
  auto results = fetch({views, subscribers, countries});
  EXPECT_EQ(results.at(subscribers.key()),
            QueryResult::failed("YouTube answered 400: " + countReason, MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(views.key()).value, 60);
  EXPECT_EQ(*results.at(countries.key()).rows, (std::vector<Row>{{.label = "DE", .value = 9}}));

  // The subscriber count needs the daily report too, so it is not asked for; the lists end two
  // days ago, as they do for a channel without data.
  fake().reset();
  fake().reply("GET", kAnalyticsHost, kReportsPath, refused(reportReason));
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(Json::array({Json::array({"DE", 9})})));
  results = fetch({views, subscribers, countries});
  const QueryResult failed =
      QueryResult::failed("YouTube answered 400: " + reportReason, MetricUnit::count, afternoon());
  EXPECT_EQ(results.at(views.key()), failed);
  EXPECT_EQ(results.at(subscribers.key()), failed);
  EXPECT_EQ(*results.at(countries.key()).rows, (std::vector<Row>{{.label = "DE", .value = 9}}));
  EXPECT_TRUE(sentTo(kChannelsPath).empty());
  EXPECT_EQ(sentTo(kReportsPath)[1].query, listQuery(-8, -2, "views", "country", "25"));
}

TEST_F(YouTubeTest, OtherFailuresEndTheFetch) {
  const std::vector<Query> queries{query("views", QueryKind::total),
                                   query("views", QueryKind::list, "7d", "countries")};
  // When the daily report meets one of these failures, fetch throws and returns no results, even
  // with a list in the batch that does not read daily rows. The reset empties the queue and the
  // request log, so that nothing is carried over from the round before.
  for (const ExpectedError& c : mappedFailures("YouTube")) {
    fake().reset();
    fake().reply("GET", kAnalyticsHost, kReportsPath, c.reply);
    expectError(thrownError([&] { fetch(queries); }), c);
  }
  for (const ExpectedError& c : mappedFailures("YouTube")) {
    // Failures of kind provider are left out for a list report; the loop expects only the other
    // kinds to throw from there.
    if (c.kind == Kind::provider) continue;
    fake().reset();
    fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(channelDays()));
    fake().reply("GET", kAnalyticsHost, kReportsPath, c.reply);
    expectError(thrownError([&] { fetch(queries); }), c);
  }
  fake().reset();
  fake().reply("GET", kAnalyticsHost, kReportsPath, reportRows(channelDays()));
  // A 500 for the channel count ends the fetch, where the 400 in the test above failed just one
  // query. With an empty body the message has no reason after the status.
  fake().reply("GET", kApisHost, kChannelsPath, FakeReply::text("", 500));
  expectError(thrownError([&] { fetch({query("subscribers", QueryKind::total)}); }),
              {FakeReply{}, Kind::provider, "YouTube answered 500.", std::nullopt});
}

}  // namespace morvi::youtube_test
