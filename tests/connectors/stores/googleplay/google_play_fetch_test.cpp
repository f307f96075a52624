#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_fixture.h"
#include "core/support/numbers.h"

namespace morvi::googleplay_test {

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kSets = "/v1beta1/apps/com.example.app/";
constexpr const char* kReviewsPath = "/androidpublisher/v3/applications/com.example.app/reviews";

// The review of https://developers.google.com/android-publisher/reply-to-reviews (Retrieving
// reviews, trimmed), last changed at `seconds`, with its id and star rating.
Json published(const std::string& id, const Json& seconds, const Json& stars) {
  return {{"reviewId", id},
          {"authorName", "Jane Doe"},
          {"comments",
           {{{"userComment",
              {{"text", "\tGreat app!"},
               {"lastModified", {{"seconds", seconds}, {"nanos", 859000000}}},
               {"starRating", stars},
               {"reviewerLanguage", "en"},
               {"device", "hammerhead"},
               {"androidOsVersion", 23},
               {"appVersionCode", 1},
               {"appVersionName", "1.0"},
               {"thumbsUpCount", 0},
               {"thumbsDownCount", 0}}}}}}};
}

class GooglePlayFetchTest : public GooglePlayTest {
 protected:
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           StringMap meta = {{"packages", ""},
                                                             {"bucket", "pubsite_prod_rev_1"}}) {
    return connector.fetch(project(kPackage), queries, at(std::move(meta)));
  }
  // The metric set answers with the rows, every day finished.
  static void metricSet(const std::string& set, Json rows) {
    fake().reply("GET", kReportingHost, kSets + set, FakeReply::json(Json::object()));
    fake().reply("POST", kReportingHost, kSets + set + ":query",
                 FakeReply::json({{"rows", std::move(rows)}}));
  }
  // A row of day T + offset.
  static Json row(int offset, const std::map<std::string, Json>& values, const std::string& label = "") {
    const std::string key = storeCalendar().key(offset);
    Json metrics = Json::array();
    for (const auto& [name, value] : values)
      metrics.push_back({{"metric", name}, {"decimalValue", {{"value", value}}}});
    Json out = {{"startTime", googleplay::civil(key)}, {"metrics", metrics}};
    if (!label.empty()) out["dimensions"] = {{{"dimension", "countryCode"}, {"stringValue", label}}};
    return out;
  }
  static Json review(const Json& seconds, const Json& stars) {
    Json user = {{"text", "nice"}, {"lastModified", {{"seconds", seconds}}}};
    if (!stars.is_null()) user["starRating"] = stars;
    return {{"reviewId", "r"},
            {"comments", {{{"developerComment", {{"text", "thanks"}}}}, {{"userComment", user}}}}};
  }
  static std::string seconds(int offset, int hour = 12) {
    return std::to_string(static_cast<int64_t>(storeCalendar().day(offset)) + hour * 3600);
  }
  // The fake for the next case of a table: only the token endpoint answers.
  static void freshFake() {
    fake().reset();
    fake().replyAlways("POST", kTokenHost, "/token",
                       FakeReply::json({{"access_token", "ya29.test"}, {"expires_in", 3600}}));
  }
  static std::vector<Json> busyReviews(const std::vector<int>& perDay);
  static void serveReviews(std::vector<Json> newestFirst);
  static void serveBusyReviews(const std::vector<int>& perDay) { serveReviews(busyReviews(perDay)); }
};

TEST_F(GooglePlayFetchTest, NeedsTheKeyAndAnswersUnservedShapesWithoutRequests) {
  FetchContext keyless = at();
  keyless.secrets.clear();
  EXPECT_EQ(thrownError([&] {
              connector.fetch(project(kPackage), {query("crash_rate", QueryKind::total)}, keyless);
            }).message(),
            "The Google Play key is missing.");
  const std::vector<Query> queries = {
      query("crash_rate", QueryKind::list), query("installs", QueryKind::list),
      query("review_rating", QueryKind::series), query("active_users", QueryKind::realtime),
      query("revenue", QueryKind::total)};
  const auto results = fetch(queries);
  for (const auto& q : queries) {
    EXPECT_EQ(results.at(q.key()),
              QueryResult::failed(kUnoffered, MetricUnit::count, storeCalendar().at(0, 15)));
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(GooglePlayFetchTest, ReadsEachRateSetOnceForAllItsQueries) {
  metricSet("crashRateMetricSet", {row(-2, {{"crashRate", 0.01}, {"distinctUsers", 1000}}),
                                   row(-1, {{"crashRate", "0.03"}, {"distinctUsers", 3000}})});
  metricSet("anrRateMetricSet", Json::array());
  const Query crash = query("crash_rate", QueryKind::total, "7d");
  const Query perceived = query("user_perceived_crash_rate", QueryKind::total, "28d");
  const Query anr = query("anr_rate", QueryKind::series, "7d");
  const auto results = fetch({crash, perceived, anr});
  const auto reads = sentTo(kReportingHost, std::string(kSets) + "crashRateMetricSet:query");
  ASSERT_EQ(reads.size(), 1u);
  const Json body = reads[0].json();
  EXPECT_EQ(body["metrics"], (Json{"crashRate", "distinctUsers", "userPerceivedCrashRate"}));
  EXPECT_EQ(body["timelineSpec"]["startTime"], googleplay::civil(storeCalendar().key(-55)));
  EXPECT_EQ(body["timelineSpec"]["endTime"], googleplay::civil(storeCalendar().key(1)));
  EXPECT_FALSE(body.contains("dimensions"));
  EXPECT_EQ(sentTo(kReportingHost, std::string(kSets) + "anrRateMetricSet:query")[0].json()["metrics"],
            (Json{"anrRate", "distinctUsers"}));

  const QueryResult& rate = results.at(crash.key());
  EXPECT_DOUBLE_EQ(*rate.value, 2.5);
  EXPECT_EQ(rate.unit, MetricUnit::percent);
  EXPECT_EQ(rate.status, "ok");
  EXPECT_FALSE(rate.previous);
  EXPECT_EQ(rate.dataDate, storeCalendar().key(-1));
  EXPECT_EQ(results.at(perceived.key()).status, "empty");
  const QueryResult& series = results.at(anr.key());
  EXPECT_EQ(series.status, "empty");
  ASSERT_EQ(series.series->size(), 7u);
  EXPECT_EQ(series.series->front(), (Point{.t = storeCalendar().day(-6), .v = 0}));
}

TEST_F(GooglePlayFetchTest, ActiveUsersArePlainDailyMeans) {
  Json rows = Json::array();
  for (int offset = -5; offset <= -1; ++offset)
    rows.push_back(row(offset, {{"distinctUsers", 100 * -offset}}));
  rows.push_back(row(-9, {{"distinctUsers", 50}}));
  metricSet("crashRateMetricSet", rows);
  const Query users = query("active_users", QueryKind::total, "7d");
  const QueryResult result = fetch({users}).at(users.key());
  EXPECT_EQ(result.value, 300);
  EXPECT_EQ(result.previous, 50);
  EXPECT_EQ(result.unit, MetricUnit::count);
  EXPECT_EQ(result.note, "Average per day. Google rounds this number.");
}

TEST_F(GooglePlayFetchTest, AddsErrorReportsOfEveryTypePerDay) {
  metricSet("errorCountMetricSet", {row(-1, {{"errorReportCount", 3}}, "CRASH"),
                                    row(-1, {{"errorReportCount", 4}}, "ANR"), row(-2, {})});
  const Query total = query("errors", QueryKind::total, "7d");
  const Query series = query("errors", QueryKind::series, "yesterday");
  const auto results = fetch({total, series});
  EXPECT_EQ(results.at(total.key()).value, 7);
  EXPECT_EQ(results.at(total.key()).dataDate, storeCalendar().key(-1));
  EXPECT_EQ(results.at(series.key()).series, (std::vector<Point>{{.t = storeCalendar().day(-1), .v = 7}}));
  const Json body = sentTo(kReportingHost, std::string(kSets) + "errorCountMetricSet:query")[0].json();
  EXPECT_EQ(body["metrics"], Json{"errorReportCount"});
  EXPECT_EQ(body["dimensions"], Json{"reportType"});

  fake().reset();
  fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
  metricSet("errorCountMetricSet", Json::array());
  EXPECT_EQ(fetch({series}).at(series.key()).status, "ok");
}

TEST_F(GooglePlayFetchTest, AveragesActiveUsersPerCountryOverTheDaysOfTheReply) {
  Json rows = Json::array();
  for (int offset = -7; offset <= -1; ++offset) {
    rows.push_back(row(offset, {{"distinctUsers", 10}}, "DE"));
    rows.push_back(row(offset, {{"distinctUsers", 3.5}}, "FR"));
    rows.push_back(row(offset, {{"distinctUsers", 0}}, "IT"));
    rows.push_back(row(offset, {{"distinctUsers", 99}}));
  }
  for (int i = 0; i < 15; ++i)
    rows.push_back(row(-1, {{"distinctUsers", 700 + 7 * i}}, std::string("A") + static_cast<char>('A' + i)));
  metricSet("crashRateMetricSet", rows);
  const Query countries = query("active_users", QueryKind::list, "7d", "countries");
  const QueryResult result = fetch({countries}).at(countries.key());
  ASSERT_EQ(result.rows->size(), 12u);
  EXPECT_EQ(result.rows->front().value, 114);
  EXPECT_EQ(result.note, "Average per day.");
  EXPECT_EQ(result.dataDate, storeCalendar().key(-1));
  const Json body = sentTo(kReportingHost, std::string(kSets) + "crashRateMetricSet:query")[0].json();
  EXPECT_EQ(body["dimensions"], Json{"countryCode"});
  EXPECT_EQ(body["timelineSpec"]["startTime"], googleplay::civil(storeCalendar().key(-6)));

  fake().reset();
  fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
  Json few = Json::array();
  for (int offset = -7; offset <= -1; ++offset) {
    few.push_back(row(offset, {{"distinctUsers", 10}}, "DE"));
    few.push_back(row(offset, {{"distinctUsers", 3.5}}, "FR"));
  }
  metricSet("crashRateMetricSet", few);
  EXPECT_EQ(fetch({countries}).at(countries.key()).rows,
            (std::vector<Row>{{.label = "Germany", .value = 10}, {.label = "France", .value = 4}}));
}

TEST_F(GooglePlayFetchTest, InstallsComeFromTheBucketOrSayWhyNot) {
  const Query total = query("installs", QueryKind::total, "7d");
  const Query countries = query("installs", QueryKind::list, "7d", "countries");
  const auto unbucketed = fetch({total, countries}, {{"packages", ""}});
  EXPECT_EQ(unbucketed.at(total.key()).error,
            "Add the reports bucket to this source to see installs. Google has no API for them.");
  EXPECT_TRUE(sentTo(kStorageHost).empty());

  const std::string path =
      "/storage/v1/b/pubsite_prod_rev_1/o/stats%2Finstalls%2Finstalls_com.example.app_202604_country.csv";
  fake().reply("GET", kStorageHost, path, FakeReply::text("", 403));
  EXPECT_EQ(
      fetch({total, countries}).at(countries.key()).error,
      "The service account cannot read the reports bucket. In Play Console give it View app information and "
      "download bulk reports (read-only) for the whole account.");

  fake().replyAlways("GET", kStorageHost,
                     "/storage/v1/b/pubsite_prod_rev_1/o/"
                     "stats%2Finstalls%2Finstalls_com.example.app_202603_country.csv",
                     FakeReply::text("", 404));
  fake().reply("GET", kStorageHost, path,
               FakeReply::text("Date,Country,Daily User Installs\n" + storeCalendar().key(-1) + ",de,5\n" +
                               storeCalendar().key(-2) + ",,2\n" + storeCalendar().key(-2) + ",DE,1\n"));
  const auto results = fetch({total, countries});
  EXPECT_EQ(results.at(total.key()).value, 8);
  EXPECT_EQ(results.at(total.key()).dataDate, storeCalendar().key(-1));
  EXPECT_EQ(results.at(countries.key()).rows,
            (std::vector<Row>{{.label = "Germany", .value = 6}, {.label = "Unknown", .value = 2}}));

  fake().reply("GET", kStorageHost, path, FakeReply::rateLimited("30"));
  EXPECT_EQ(thrownError([&] { fetch({total}); }).kind(), MorviError::Kind::rateLimited);
}

TEST_F(GooglePlayFetchTest, CountsReviewsOnTheLocalDayOfTheirLastChange) {
  Json reviews = {review(seconds(-1), 5),
                  review(seconds(-1), 4),
                  review(seconds(-2), 3),
                  review(std::to_string(static_cast<int64_t>(storeCalendar().day(0)) - 1800),
                         nullptr),  // 23:30 the day before
                  {{"comments", {{{"developerComment", {{"text", "x"}}}}}}},
                  {{"comments", {{{"userComment", {{"starRating", 1}}}}}}}};
  fake().reply("GET", kPublisherHost, kReviewsPath, FakeReply::json({{"reviews", reviews}}));
  const Query rating = query("review_rating", QueryKind::total, "7d");
  const Query today = query("new_reviews", QueryKind::total, "yesterday");
  const Query week = query("new_reviews", QueryKind::total, "7d");
  const Query series = query("new_reviews", QueryKind::series, "today");
  const auto results = fetch({rating, today, week, series});
  EXPECT_EQ(results.at(rating.key()).value, 4);  // (5 + 4 + 3) / 3: a review without stars has no rating
  EXPECT_EQ(results.at(rating.key()).note, "Reviews with text from the last 7 days only.");
  EXPECT_EQ(results.at(today.key()).value, 3);
  EXPECT_EQ(results.at(today.key()).previous, 1);
  EXPECT_EQ(results.at(today.key()).note, "Reviews with text only.");
  EXPECT_EQ(results.at(week.key()).value, 4);
  EXPECT_FALSE(results.at(week.key()).previous);
  EXPECT_EQ(results.at(series.key()).status, "ok");
  const auto sent = sentTo(kPublisherHost);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "maxResults=100");
}

TEST_F(GooglePlayFetchTest, AStarRatingOutsideOneToFiveFailsTheAverage) {
  // The published review moved to yesterday, with the star rating of each case.
  const std::string impossible =
      "Google Play sent a star rating outside 1 to 5, so the average rating cannot be shown.";
  struct Case {
    const char* name;
    Json stars;
    std::string expected;  // the rating's value, else its error
  };
  for (const Case& c : std::vector<Case>{
           {"five stars", 5, "4"},
           {"seven stars", 7, impossible},
           {"no stars at all", 0, impossible},
           {"negative", -3, impossible},
           {"beyond any double sum", 1e308, impossible},
           {"a text of stars", "2", "2.5"},
       }) {
    SCOPED_TRACE(c.name);

    fake().reply(
        "GET", kPublisherHost, kReviewsPath,
        FakeReply::json(
            {{"reviews", {published("12345", seconds(-1), 3), published("12345", seconds(-1), c.stars)}}}));
    const Query rating = query("review_rating", QueryKind::total, "7d");
    const Query count = query("new_reviews", QueryKind::total, "7d");
    const auto results = fetch({rating, count});
    const QueryResult& answer = results.at(rating.key());
    EXPECT_EQ(answer.value ? Numbers::formatDouble(*answer.value) : answer.error.value_or("none"),
              c.expected);
    EXPECT_EQ(answer.status, answer.value ? "ok" : "error");
    EXPECT_EQ(results.at(count.key()).value, 2);
  }
}

TEST_F(GooglePlayFetchTest, ARateOrACountThatCannotBeTrueFailsItsFigure) {
  // Rows as vitals.crashrate.query answers them
  // (https://developers.google.com/play/developer/reporting/reference/rest/v1beta1/vitals.crashrate/query):
  // decimal values per metric of one day.
  const std::string badRate = "Google Play sent a rate outside 0 to 100%, so it cannot be shown.";
  struct Case {
    const char* name;
    Json crashRate;
    Json users;
    std::string expected;  // the value, else the error
  };
  for (const Case& c : std::vector<Case>{
           {"a rate", "0.0025", "1204", "0.25"},
           {"above 100%", "1.5", "1204", badRate},
           {"negative", "-0.01", "1204", badRate},
           {"negative users", "0.0025", "-5", badRate},
           {"a weight past any sum", "0.5", "1e308", badRate},
       }) {
    SCOPED_TRACE(c.name);
    metricSet("crashRateMetricSet", {row(-1, {{"crashRate", c.crashRate}, {"distinctUsers", c.users}}),
                                     row(-2, {{"crashRate", "0.0025"}, {"distinctUsers", c.users}})});
    const Query crash = query("crash_rate", QueryKind::total, "7d");
    const QueryResult answer = fetch({crash}).at(crash.key());
    EXPECT_EQ(answer.value ? Numbers::formatDouble(*answer.value) : answer.error.value_or("none"),
              c.expected);
  }
}

TEST_F(GooglePlayFetchTest, ReadsFiveReviewPagesAtMost) {
  fake().replyEachPage("GET", kPublisherHost, kReviewsPath, [](int answered) {
    return FakeReply::json({{"reviews", {review(seconds(-1), 5)}},
                            {"tokenPagination", {{"nextPageToken", "t" + std::to_string(answered + 2)}}}});
  });
  const Query count = query("new_reviews", QueryKind::total, "7d");
  const QueryResult counted = fetch({count}).at(count.key());
  EXPECT_EQ(counted.value, 5);
  EXPECT_EQ(counted.note, "Reviews with text from the last 7 days only. Counts the first 5 reviews only.");
  const auto sent = sentTo(kPublisherHost);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].query, "maxResults=100&token=t2");
}

// The figures of an answer, for compact comparisons: its value, its previous value and its note; a
// chart's first day (as an offset from day T) and its number of days instead of the figures.
std::string summary(const QueryResult& result) {
  std::string text = result.status;
  if (result.series) {
    text += " " + std::to_string(result.series->size()) + " days";
    if (!result.series->empty()) {
      const int first =
          static_cast<int>(std::lround((result.series->front().t - storeCalendar().day(0)) / 86400));
      text += " from T" + std::to_string(first);
    }
  } else {
    if (result.value) text += " " + Numbers::formatDouble(*result.value);
    if (result.previous) text += " prev " + Numbers::formatDouble(*result.previous);
  }
  if (result.note) text += " note: " + *result.note;
  return text;
}

// A busy app's reviews as reviews.list gives them: only the last week's, the most recently
// created or changed first, `perDay[d]` on day T - d (before 14:00 on each), each of four stars.
std::vector<Json> GooglePlayFetchTest::busyReviews(const std::vector<int>& perDay) {
  std::vector<Json> newestFirst;
  for (int ago = 0; ago < static_cast<int>(perDay.size()); ++ago) {
    for (int i = perDay[ago] - 1; i >= 0; --i) {
      const double at = storeCalendar().day(-ago) + 300 + i * (14.0 * 3600 / perDay[ago]);
      newestFirst.push_back(
          published(std::to_string(newestFirst.size()), std::to_string(static_cast<int64_t>(at)), 4));
    }
  }
  return newestFirst;
}

// The fake pages the reviews as Google does: `maxResults` a page, each page's "tokenPagination"
// naming the next one until the last.
void GooglePlayFetchTest::serveReviews(std::vector<Json> newestFirst) {
  fake().replyBy("GET", kPublisherHost, kReviewsPath,
                 [newestFirst = std::move(newestFirst)](const RecordedRequest& request) {
                   const size_t asked = request.query.find("maxResults=");
                   const size_t perPage = std::stoul(request.query.substr(asked + 11));
                   const size_t token = request.query.find("token=t");
                   const size_t first =
                       token == std::string::npos ? 0 : std::stoul(request.query.substr(token + 7));
                   Json reviews = Json::array();
                   for (size_t n = first; n < std::min(newestFirst.size(), first + perPage); ++n)
                     reviews.push_back(newestFirst[n]);
                   Json reply = {{"reviews", reviews}};
                   if (first + perPage < newestFirst.size())
                     reply["tokenPagination"] = {{"nextPageToken", "t" + std::to_string(first + perPage)}};
                   return FakeReply::json(reply);
                 });
}

// Five pages of a hundred reviews reach back as far as the week's reviews allow: a day's count
// read whole compares with the day before only when that was read whole too, a figure whose days
// the listing cut says so and compares with nothing, and the chart starts at the first day read
// whole.
TEST_F(GooglePlayFetchTest, ReviewsCutAtTheirCapKeepOnlyTheDaysReadWhole) {
  const std::string cut = " Counts the first 500 reviews only.";
  const std::string chart =
      " More than 500 reviews in this period; the count is partial and the chart starts at the first day "
      "read whole.";
  struct Case {
    const char* name;
    std::vector<int> perDay;  // today's reviews, yesterday's, ...
    std::string today;        // the summaries of today's count, yesterday's, the week's chart and rating
    std::string yesterday;
    std::string week;
    std::string rating;
  };
  for (const Case& c : std::vector<Case>{
           // 500 reviews reach into day T - 2: yesterday's count has no whole day to compare with.
           {"cut inside the period before yesterday",
            {100, 300, 300, 300, 300, 300, 300},
            "ok 100 prev 300 note: Reviews with text only.",
            "ok 300 note: Reviews with text only. Google Play's list stopped at 500 reviews, inside the "
            "period before, so there is no comparison.",
            "ok 2 days from T-1 note: Reviews with text from the last 7 days only." + chart,
            "ok 4 note: Reviews with text from the last 7 days only." + cut},
           // 500 reviews reach into yesterday.
           {"cut inside the period before today",
            {150, 400, 400, 400, 400, 400, 400},
            "ok 150 note: Reviews with text only. Google Play's list stopped at 500 reviews, inside the "
            "period before, so there is no comparison.",
            "ok 350 note: Reviews with text only." + cut,
            "ok 1 days from T0 note: Reviews with text from the last 7 days only." + chart,
            "ok 4 note: Reviews with text from the last 7 days only." + cut},
           {"cut inside today",
            {600, 400, 400, 400, 400, 400, 400},
            "ok 500 note: Reviews with text only." + cut,
            "ok 0 note: Reviews with text only." + cut,
            "ok 0 days note: Reviews with text from the last 7 days only." + chart,
            "ok 4 note: Reviews with text from the last 7 days only." + cut},
           {"not cut",
            {50, 60, 60, 60, 60, 60, 60},
            "ok 50 prev 60 note: Reviews with text only.",
            "ok 60 prev 60 note: Reviews with text only.",
            "ok 7 days from T-6 note: Reviews with text from the last 7 days only.",
            "ok 4 note: Reviews with text from the last 7 days only."},
       }) {
    SCOPED_TRACE(c.name);
    freshFake();
    serveBusyReviews(c.perDay);
    const Query today = query("new_reviews", QueryKind::total, "today");
    const Query yesterday = query("new_reviews", QueryKind::total, "yesterday");
    const Query week = query("new_reviews", QueryKind::series, "7d");
    const Query rating = query("review_rating", QueryKind::total, "7d");
    const auto results = fetch({today, yesterday, week, rating});
    EXPECT_EQ(summary(results.at(today.key())), c.today);
    EXPECT_EQ(summary(results.at(yesterday.key())), c.yesterday);
    EXPECT_EQ(summary(results.at(week.key())), c.week);
    EXPECT_EQ(summary(results.at(rating.key())), c.rating);
    EXPECT_EQ(sentTo(kPublisherHost, kReviewsPath).size(), 5u);
  }
}

// Google lists a review by its last change, the developer's reply included, and counts it here by
// the reviewer's comment. A review sent out of that order, or one whose reply came long after its
// comment, counts on its comment's day and never makes the days before where the listing stopped
// look read whole. About 127 reviews a day: the 500 read reach into day T - 3.
TEST_F(GooglePlayFetchTest, AReviewOutOfOrderNeverWidensTheDaysReadWhole) {
  const std::string fortyDaysAgo = std::to_string(static_cast<int64_t>(storeCalendar().day(-40)) + 3600);
  // The 500th review's own comment, 40 days old, answered by the developer where the listing stands.
  const auto answeredLate = [&](Json review) {
    const Json answered = review["comments"][0]["userComment"]["lastModified"];
    review["comments"][0]["userComment"]["lastModified"]["seconds"] = fortyDaysAgo;
    // Source: the DeveloperComment of
    // https://developers.google.com/android-publisher/api-ref/rest/v3/reviews.
    review["comments"].push_back({{"developerComment", {{"text", "Thanks!"}, {"lastModified", answered}}}});
    return review;
  };
  const std::string week = " note: Reviews with text from the last 7 days only.";
  const std::string chart =
      " More than 500 reviews in this period; the count is partial and the chart starts at the first day "
      "read whole.";
  struct Case {
    const char* name;
    std::vector<int> perDay;
    size_t moved;   // the review sent out of order, by its place in the listing
    bool answered;  // moved by a late reply rather than sent early
    std::string total, series;
  };
  const std::vector<int> busy(7, 127);
  const std::vector<int> quiet(7, 30);
  for (const Case& c : std::vector<Case>{
           {"sixth review of page 1 changed 40 days ago", busy, 5, false,
            "ok 499" + week + " Counts the first 500 reviews only.", "ok 3 days from T-2" + week + chart},
           {"last review read answered late", busy, 499, true,
            "ok 499" + week + " Counts the first 500 reviews only.", "ok 3 days from T-2" + week + chart},
           {"read whole", quiet, 5, false, "ok 209" + week, "ok 7 days from T-6" + week},
       }) {
    SCOPED_TRACE(c.name);
    freshFake();
    std::vector<Json> reviews = busyReviews(c.perDay);
    Json& moved = reviews[c.moved];
    if (c.answered) {
      moved = answeredLate(moved);
    } else {
      moved["comments"][0]["userComment"]["lastModified"]["seconds"] = fortyDaysAgo;
    }
    serveReviews(std::move(reviews));
    const Query total = query("new_reviews", QueryKind::total, "7d");
    const Query series = query("new_reviews", QueryKind::series, "7d");
    const auto results = fetch({total, series});
    EXPECT_EQ(summary(results.at(total.key())), c.total);
    EXPECT_EQ(summary(results.at(series.key())), c.series);
  }
}

// A listing that ended at its cap without a single review (five empty pages, each naming a next
// one) has nothing to count: no figure of 0, and a note saying no review could be read.
TEST_F(GooglePlayFetchTest, AReviewListingThatReadNothingShowsNoCount) {
  const std::string none = " Google Play's list stopped before any reviews could be read.";
  struct Case {
    const char* name;
    bool nextPage;
    std::string total, series, rating;
  };
  for (const Case& c : std::vector<Case>{
           {"five empty pages", true, "empty note: Reviews with text from the last 7 days only." + none,
            "empty 0 days note: Reviews with text from the last 7 days only." + none,
            "empty note: Reviews with text from the last 7 days only." + none},
           {"one empty page, the last", false, "ok 0 note: Reviews with text from the last 7 days only.",
            "ok 7 days from T-6 note: Reviews with text from the last 7 days only.",
            "empty note: Reviews with text from the last 7 days only."},
       }) {
    SCOPED_TRACE(c.name);
    freshFake();
    const bool nextPage = c.nextPage;
    fake().replyEachPage("GET", kPublisherHost, kReviewsPath, [nextPage](int answered) {
      Json reply = Json::object();
      if (nextPage) reply["tokenPagination"] = {{"nextPageToken", "t" + std::to_string(answered + 2)}};
      return FakeReply::json(reply);
    });
    const Query total = query("new_reviews", QueryKind::total, "7d");
    const Query series = query("new_reviews", QueryKind::series, "7d");
    const Query rating = query("review_rating", QueryKind::total, "7d");
    const auto results = fetch({total, series, rating});
    EXPECT_EQ(summary(results.at(total.key())), c.total);
    EXPECT_EQ(summary(results.at(series.key())), c.series);
    EXPECT_EQ(summary(results.at(rating.key())), c.rating);
  }
}

TEST_F(GooglePlayFetchTest, AReviewRefusalMarksOnlyTheReviewQueries) {
  metricSet("errorCountMetricSet", {row(-1, {{"errorReportCount", 2}})});
  fake().reply("GET", kPublisherHost, kReviewsPath, FakeReply::text("", 403));
  const Query reviews = query("new_reviews", QueryKind::total, "7d");
  const Query errors = query("errors", QueryKind::total, "7d");
  const auto results = fetch({reviews, errors});
  EXPECT_EQ(
      results.at(reviews.key()).error,
      "This service account cannot read reviews. Google ties that to the Reply to reviews permission in Play "
      "Console.");
  EXPECT_EQ(results.at(errors.key()).value, 2);

  // An outage is the service's failure, not a missing permission.
  // https://cloud.google.com/apis/design/errors (the error model's 503 example)
  fake().reply("GET", kPublisherHost, kReviewsPath,
               FakeReply::json({{"error",
                                 {{"code", 503},
                                  {"message", "The service is currently unavailable."},
                                  {"status", "UNAVAILABLE"}}}},
                               503));
  EXPECT_EQ(fetch({reviews}).at(reviews.key()).error,
            "Google Play answered 503: The service is currently unavailable.");

  fake().reply("GET", kPublisherHost, kReviewsPath, FakeReply::rateLimited("9"));
  EXPECT_EQ(thrownError([&] { fetch({reviews}); }).kind(), MorviError::Kind::rateLimited);
}

TEST_F(GooglePlayFetchTest, AFailedRateReadFailsTheWholeFetch) {
  fake().reply("GET", kReportingHost, std::string(kSets) + "crashRateMetricSet", FakeReply::rateLimited("5"));
  const MorviError error = thrownError([&] {
    fetch({query("crash_rate", QueryKind::total), query("new_reviews", QueryKind::total),
           query("installs", QueryKind::total)});
  });
  EXPECT_EQ(error.message(), "Google Play is rate limiting requests.");
  EXPECT_TRUE(sentTo(kPublisherHost).empty());
}

}  // namespace morvi::googleplay_test
