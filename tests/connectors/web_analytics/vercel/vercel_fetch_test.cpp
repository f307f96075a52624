#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "connectors/web_analytics/vercel/vercel_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::vercel_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kVercelHost = "api.vercel.com";
constexpr const char* kVisits = "/v1/query/web-analytics/visits/aggregate";
constexpr const char* kVisitCount = "/v1/query/web-analytics/visits/count";
constexpr const char* kEvents = "/v1/query/web-analytics/events/aggregate";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

// Replies copied from https://vercel.com/docs/analytics/web-analytics-api, trimmed, days moved into
// range.

// "Build a daily traffic trend", its days moved to T - 1 and T.
Json dailyTrend() {
  return Json::parse(R"({
    "version": 1,
    "query": {"since": "2026-05-14", "until": "2026-05-15", "groupBy": ["day"]},
    "data": [
      {"timestamp": "2026-05-14T00:00:00.000Z", "pageviews": 220, "visitors": 180},
      {"timestamp": "2026-05-15T00:00:00.000Z", "pageviews": 245, "visitors": 201}
    ]
  })");
}

// "Count visitors for a page", its visitors set per window.
Json visitCount(double visitors) {
  Json reply = Json::parse(R"({
    "version": 1,
    "query": {"filter": "requestPath eq '/blog/my-post'"},
    "data": {"pageviews": 1250, "visitors": 980}
  })");
  reply["data"]["visitors"] = visitors;
  return reply;
}

// "Find top values inside a segment", grouped by `by` instead of country, with a row of an empty
// value and the "Others" row Vercel folds the values past the limit into.
Json topValues(const std::string& by) {
  Json reply = Json::parse(R"({
    "version": 1,
    "query": {"since": "2026-05-09", "until": "2026-05-15", "limit": 12},
    "data": [
      {"country": "US", "pageviews": 640, "visitors": 510},
      {"country": "DE", "pageviews": 180, "visitors": 150},
      {"country": "", "pageviews": 180, "visitors": 150},
      {"country": "Others", "pageviews": 900, "visitors": 800}
    ]
  })");
  for (Json& row : reply["data"]) {
    const Json label = row["country"];
    row.erase("country");
    row[by] = label;
  }
  return reply;
}

// "Analyze custom events by event data", grouped by event name.
Json eventValues() {
  return Json::parse(R"({
    "version": 1,
    "query": {"since": "2026-05-15", "until": "2026-05-15", "groupBy": ["eventName"]},
    "data": [
      {"eventName": "signup", "count": 42, "visitors": 36},
      {"eventName": "Others", "count": 50, "visitors": 40}
    ]
  })");
}

// Whole milliseconds of an instant, plus an offset, as the requests carry them.
std::string ms(double instant, int64_t offset = 0) {
  return std::to_string(static_cast<int64_t>(instant) * 1000 + offset);
}

// A query item of a request as sent ("" when missing); the values asked here need no unescaping.
std::string param(const RecordedRequest& request, std::string_view name) {
  for (std::string_view rest = request.query; !rest.empty();) {
    const size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view item = rest.substr(0, end);
    const size_t equals = item.find('=');
    if (item.substr(0, equals) == name) return std::string(item.substr(equals + 1));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return "";
}

// Local midnight of a day in the computer's current zone.
double midnight(const std::string& key) {
  return *Days::date(key, Days::currentZone());
}

class VercelFetchTest : public AnalyticsConnectorTest {
 protected:
  VercelFetchTest() : AnalyticsConnectorTest("src-v", Provider::vercel, {{"token", "t1"}}, "proj-1") {}

  ProjectRecord vercelProject() const {
    ProjectRecord record = project("prj_9");
    record.meta = {{"teamId", "team_1"}, {"name", "site"}, {"team", "acme"}};
    return record;
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(vercelProject(), queries, at());
  }

  // Answers the daily and grouped rows of both datasets with the published examples, and counts
  // with `visitors` of the request.
  static void answerAll(std::function<double(const RecordedRequest&)> visitors = {}) {
    fake().replyBy("GET", kVercelHost, kVisits, [](const RecordedRequest& request) {
      const std::string by = param(request, "by");
      return FakeReply::json(by == "day" ? dailyTrend() : topValues(by));
    });
    fake().replyBy("GET", kVercelHost, kEvents, [](const RecordedRequest& request) {
      return FakeReply::json(param(request, "by") == "day" ? dailyTrend() : eventValues());
    });
    fake().replyBy("GET", kVercelHost, kVisitCount, [visitors](const RecordedRequest& request) {
      return FakeReply::json(visitCount(visitors ? visitors(request) : 980));
    });
  }

  // The requests to a path, ordered by their query text, as jobs run in no fixed order.
  static std::vector<RecordedRequest> sentTo(const std::string& path) {
    std::vector<RecordedRequest> sent;
    for (const auto& request : fake().requests()) {
      if (request.path == path) sent.push_back(request);
    }
    std::ranges::sort(sent, {}, &RecordedRequest::query);
    return sent;
  }

  VercelConnector connector;
};

TEST_F(VercelFetchTest, DailyRowsShareRequestsAndCountOnTheirOwnDate) {
  // West of UTC a bucket's midnight is the evening before on the local clock; it still counts for
  // the day it names.
  for (const std::string zone : {"Europe/Berlin", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    const TimeZoneGuard local(zone);
    fake().reset();
    answerAll();
    const Query week = query("pageviews", QueryKind::total, "7d");
    const Query month = query("pageviews", QueryKind::total, "30d");
    const Query today = query("pageviews", QueryKind::series, "today");
    const Query visitors = query("visitors", QueryKind::series, "7d");
    const auto answers = fetch({week, month, today, visitors});

    EXPECT_EQ(answers.at(week.key()).value, 465);
    EXPECT_EQ(answers.at(week.key()).previous, 0);
    EXPECT_EQ(answers.at(month.key()).value, 465);
    EXPECT_EQ(answers.at(today.key()).series, (std::vector<Point>{{.t = midnight("2026-05-15"), .v = 245}}));
    const QueryResult& daily = answers.at(visitors.key());
    EXPECT_EQ(daily.value, 980);
    ASSERT_EQ(daily.series->size(), 7u);
    EXPECT_EQ(daily.series->at(5), (Point{.t = midnight("2026-05-14"), .v = 180}));
    EXPECT_EQ(daily.series->at(6), (Point{.t = midnight("2026-05-15"), .v = 201}));

    const auto rows = sentTo(kVisits);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].method, "GET");
    EXPECT_EQ(rows[0].header("authorization"), "Bearer t1");
    // From the first day of the 30 days before the last 30, through today.
    EXPECT_EQ(rows[0].query,
              "projectId=prj_9&teamId=team_1&since=2026-03-17&until=2026-05-15&by=day&limit=60");
    EXPECT_EQ(fake().requests().size(), 2u);  // and the count of the week's visitors
  }
}

TEST_F(VercelFetchTest, LongStretchesOfDaysGoOutInParts) {
  // A reply holds at most 100 rows: 180 days go out as 100 and 80.
  fake().replyBy("GET", kVercelHost, kVisits, [](const RecordedRequest& request) {
    return FakeReply::json(param(request, "until") == localKey(0) ? dailyTrend()
                                                                  : Json{{"data", Json::array()}});
  });
  const Query quarter = query("pageviews", QueryKind::total, "90d");
  const auto answers = fetch({quarter});
  EXPECT_EQ(answers.at(quarter.key()).value, 465);
  EXPECT_EQ(answers.at(quarter.key()).previous, 0);

  const auto sent = sentTo(kVisits);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "projectId=prj_9&teamId=team_1&since=" + localKey(-179) +
                               "&until=" + localKey(-80) + "&by=day&limit=100");
  EXPECT_EQ(sent[1].query, "projectId=prj_9&teamId=team_1&since=" + localKey(-79) + "&until=" + localKey(0) +
                               "&by=day&limit=80");
}

TEST_F(VercelFetchTest, CustomEventsAddUpTheirCount) {
  // The daily trend's days with the figures of "Analyze custom events by event data": event rows
  // carry "count" where page views carry "pageviews".
  fake().replyBy("GET", kVercelHost, kEvents, [](const RecordedRequest&) {
    Json reply = dailyTrend();
    for (Json& row : reply["data"]) row = {{"timestamp", row["timestamp"]}, {"count", 42}, {"visitors", 36}};
    return FakeReply::json(reply);
  });
  const Query week = query("events", QueryKind::total, "7d");
  const auto answers = fetch({week});
  EXPECT_EQ(answers.at(week.key()).value, 84);
  EXPECT_EQ(sentTo(kEvents).at(0).query, "projectId=prj_9&teamId=team_1&since=" + localKey(-13) +
                                             "&until=" + localKey(0) + "&by=day&limit=14");
}

TEST_F(VercelFetchTest, VisitorsCountEachRangeAndItsPreviousPeriodOnlyForTotals) {
  const auto visitors = [](const RecordedRequest& request) {
    return param(request, "since") == ms(localDay(-27)) ? 980.0 : 640.0;
  };
  answerAll(visitors);
  const Query series = query("visitors", QueryKind::series, "28d");
  fetch({series});
  EXPECT_EQ(sentTo(kVisitCount).size(), 1u);

  fake().reset();
  answerAll(visitors);
  const Query total = query("visitors", QueryKind::total, "28d");
  const Query again = query("visitors", QueryKind::total, "28d", "ignored");
  const auto answers = fetch({series, total, again});
  const auto counts = sentTo(kVisitCount);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].query,
            "projectId=prj_9&teamId=team_1&since=" + ms(localDay(-55)) + "&until=" + ms(localDay(-27), -1));
  EXPECT_EQ(counts[1].query,
            "projectId=prj_9&teamId=team_1&since=" + ms(localDay(-27)) + "&until=" + ms(afternoon()));
  EXPECT_EQ(
      answers.at(total.key()),
      (QueryResult{
          .status = "ok", .value = 980, .previous = 640, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(answers.at(series.key()).value, 980);
  EXPECT_EQ(answers.at(series.key()).previous, std::nullopt);
  EXPECT_EQ(answers.at(series.key()).series->at(27), (Point{.t = localDay(0), .v = 201}));
}

TEST_F(VercelFetchTest, YesterdayEndsJustBeforeMidnightAndEmptyRepliesCountZero) {
  fake().replyAlways("GET", kVercelHost, kVisitCount,
                     FakeReply::json({{"version", 1}, {"data", Json::object()}}));
  fake().replyAlways("GET", kVercelHost, kVisits, FakeReply::json({{"version", 1}, {"data", Json::array()}}));
  const Query series = query("visitors", QueryKind::series, "yesterday");
  const Query total = query("visitors", QueryKind::total, "today");
  const auto answers = fetch({series, total});
  EXPECT_EQ(answers.at(series.key()).status, "empty");
  EXPECT_EQ(answers.at(series.key()).value, 0);
  EXPECT_EQ(answers.at(series.key()).series->size(), 1u);
  EXPECT_EQ(answers.at(total.key()).value, 0);
  EXPECT_EQ(answers.at(total.key()).previous, 0);

  // Today's previous day is yesterday's window: one count serves both.
  const auto counts = sentTo(kVisitCount);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(param(counts[0], "since"), ms(localDay(-1)));
  EXPECT_EQ(param(counts[0], "until"), ms(localDay(0), -1));
  EXPECT_EQ(param(counts[1], "since"), ms(localDay(0)));
  EXPECT_EQ(param(counts[1], "until"), ms(afternoon()));
}

TEST_F(VercelFetchTest, TopListsDropOthersAndLabelEmptyValues) {
  answerAll();
  const Query referrers = query("visitors", QueryKind::list, "7d", "sources");
  const Query pages = query("pageviews", QueryKind::list, "7d", "pages");
  const Query samePages = query("pageviews", QueryKind::list, "7d", "pages");
  const Query monthPages = query("pageviews", QueryKind::list, "30d", "pages");
  const Query events = query("events", QueryKind::list, "today", "events");
  const auto answers = fetch({referrers, pages, samePages, monthPages, events});

  EXPECT_EQ(*answers.at(referrers.key()).rows, (std::vector<Row>{{.label = "US", .value = 510},
                                                                 {.label = "DE", .value = 150},
                                                                 {.label = "Direct", .value = 150}}));
  EXPECT_EQ(*answers.at(pages.key()).rows, (std::vector<Row>{{.label = "US", .value = 640},
                                                             {.label = "DE", .value = 180},
                                                             {.label = "(none)", .value = 180}}));
  EXPECT_EQ(*answers.at(events.key()).rows, (std::vector<Row>{{.label = "signup", .value = 42}}));

  const auto visits = sentTo(kVisits);
  ASSERT_EQ(visits.size(), 3u);
  std::multiset<std::string> shapes;
  for (const auto& request : visits)
    shapes.insert(param(request, "by") + " since " + param(request, "since"));
  EXPECT_EQ(shapes, (std::multiset<std::string>{"referrerHostname since " + ms(localDay(-6)),
                                                "requestPath since " + ms(localDay(-6)),
                                                "requestPath since " + ms(localDay(-29))}));
  const auto named = sentTo(kEvents);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].query, "projectId=prj_9&teamId=team_1&since=" + ms(localDay(0)) +
                                "&until=" + ms(afternoon()) + "&by=eventName&limit=12");
}

// A quarter and the one before it go out as a hundred days and eighty: when only the older reply
// is far larger than asked, the quarter's days read are the eighty and the one older row kept, and
// the quarter before, read in part, gives no figure to compare with. A week asked beside it lies in
// the newer reply: it and the week before were read whole.
TEST_F(VercelFetchTest, ACutQuarterCountsTheDaysItRead) {
  Json flooded = dailyTrend();
  for (int i = 0; i < 20'000; ++i) {
    flooded["data"].push_back(
        {{"timestamp", localKey(-85) + "T00:00:00.000Z"}, {"pageviews", 1}, {"visitors", 1}});
  }
  fake().replyBy("GET", kVercelHost, kVisits, [&](const RecordedRequest& request) {
    return FakeReply::json(param(request, "since") == localKey(-179) ? flooded : dailyTrend());
  });
  const Query quarter = query("pageviews", QueryKind::total, "90d");
  const Query week = query("pageviews", QueryKind::total, "7d");
  const auto answers = fetch({quarter, week});
  EXPECT_EQ(
      answers.at(quarter.key()).note,
      "Counted 81 of this period's days before Vercel sent a page larger than asked; the total is partial.");
  EXPECT_EQ(answers.at(quarter.key()).previous, std::nullopt);
  EXPECT_EQ(answers.at(week.key()).note, std::nullopt);
  EXPECT_EQ(answers.at(week.key()).value, 465);
  EXPECT_EQ(answers.at(week.key()).previous, 0);
}

// A reply far larger than the rows asked for no longer answers the request: the figures count the
// rows asked for (and the folded "Others" row) and say the rest was not read.
TEST_F(VercelFetchTest, AReplyFarLargerThanAskedIsCutAndSaysSo) {
  const auto flooded = [](Json reply, const Json& row) {
    for (int i = 0; i < 20'000; ++i) reply["data"].push_back(row);
    return reply;
  };
  const Json daily =
      flooded(dailyTrend(), {{"timestamp", "2026-04-01T00:00:00.000Z"}, {"pageviews", 1}, {"visitors", 1}});
  const Json pages =
      flooded(topValues("requestPath"), {{"requestPath", "/spam"}, {"pageviews", 0}, {"visitors", 0}});
  fake().replyBy("GET", kVercelHost, kVisits, [&](const RecordedRequest& request) {
    return FakeReply::json(param(request, "by") == "day" ? daily : pages);
  });
  const Query week = query("pageviews", QueryKind::total, "7d");
  const Query top = query("pageviews", QueryKind::list, "7d", "pages");
  const auto answers = fetch({week, top});

  EXPECT_EQ(answers.at(week.key()).value, 465);
  // Of the fourteen days asked for the week and the one before it, the rows kept hold two of the week.
  EXPECT_EQ(
      answers.at(week.key()).note,
      "Counted 2 of this period's days before Vercel sent a page larger than asked; the total is partial.");
  EXPECT_EQ(answers.at(top.key()).rows->size(), 3u);
  EXPECT_EQ(
      answers.at(top.key()).note,
      "Counted 3 of this period's pages before Vercel sent a page larger than asked; the list is partial.");

  // A list of the rows asked and the folded one is whole.
  fake().reset();
  answerAll();
  EXPECT_FALSE(fetch({top}).at(top.key()).note);
}

// "Build a daily traffic trend", one row a day from day T + `first` through T + `last`, each with
// 10 page views and 8 visitors. An over-full reply sends its rows through T + `floodAt`, then that
// day's row a thousand times more, then the rest: only its first rows are kept.
Json trend(int first, int last, std::optional<int> floodAt = std::nullopt) {
  Json reply = dailyTrend();
  reply["query"]["since"] = localKey(first);
  reply["query"]["until"] = localKey(last);
  Json& rows = reply["data"] = Json::array();
  const auto row = [](int day) {
    return Json{{"timestamp", localKey(day) + "T00:00:00.000Z"}, {"pageviews", 10}, {"visitors", 8}};
  };
  for (int day = first; day <= last; ++day) {
    rows.push_back(row(day));
    if (day == floodAt) {
      for (int i = 0; i < 1'000; ++i) rows.push_back(row(day));
    }
  }
  return reply;
}

// A quarter, a week and their charts go out as the hundred days before T - 79 and the eighty days
// from T - 79 on. When the newer reply comes over-full, its rows kept hold T - 79 through T - 39:
// the quarter counts those and the ten older days it reaches, while the week was not read at all.
TEST_F(VercelFetchTest, APeriodReadInPartHasNoComparisonAndOneNotReadHasNoFigure) {
  const Query quarter = query("pageviews", QueryKind::total, "90d");
  const Query week = query("pageviews", QueryKind::total, "7d");
  const Query weekChart = query("pageviews", QueryKind::series, "7d");
  const Query quarterChart = query("pageviews", QueryKind::series, "90d");
  const Query visitorChart = query("visitors", QueryKind::series, "7d");
  const std::string partial =
      "Counted 51 of this period's days before Vercel sent a page larger than asked; the total is partial.";
  const std::string unread = "Vercel sent a page larger than asked before any days could be read.";
  std::vector<Point> weekOfTens;
  for (int day = -6; day <= 0; ++day) weekOfTens.push_back({.t = localDay(day), .v = 10});
  std::vector<Point> quarterRead;
  for (int day = -89; day <= -39; ++day) quarterRead.push_back({.t = localDay(day), .v = 10});
  struct Case {
    const char* name;
    bool overfull;
    Query query;
    QueryResult expected;
  };
  const auto result = [](QueryResult fields) {
    fields.unit = MetricUnit::count;
    fields.asOf = afternoon();
    return fields;
  };
  const std::vector<Case> cases{
      {"quarter read in part", true, quarter,
       result({.status = "ok", .value = 510, .previous = std::nullopt, .note = partial})},
      {"quarter's chart read in part, its days not read left out", true, quarterChart,
       result({.status = "ok", .value = 510, .series = quarterRead, .note = partial})},
      {"week not read", true, week, result({.status = "empty", .note = unread})},
      {"week's chart not read", true, weekChart,
       result({.status = "empty", .series = std::vector<Point>{}, .note = unread})},
      {"week's visitors whole, their chart not read", true, visitorChart,
       result({.status = "empty", .value = 980, .series = std::vector<Point>{}, .note = unread})},
      {"quarter read whole", false, quarter, result({.status = "ok", .value = 900, .previous = 900})},
      {"week read whole", false, week, result({.status = "ok", .value = 70, .previous = 70})},
      {"week's chart read whole", false, weekChart,
       result({.status = "ok", .value = 70, .series = weekOfTens})},
  };
  const FakeReply older = FakeReply::json(trend(-179, -80));
  const FakeReply whole = FakeReply::json(trend(-79, 0));
  const FakeReply overfull = FakeReply::json(trend(-79, 0, -39));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().replyBy("GET", kVercelHost, kVisits, [&](const RecordedRequest& request) {
      if (param(request, "since") == localKey(-179)) return older;
      return c.overfull ? overfull : whole;
    });
    fake().replyAlways("GET", kVercelHost, kVisitCount, FakeReply::json(visitCount(980)));
    const QueryResult answer =
        fetch({quarter, week, weekChart, quarterChart, visitorChart}).at(c.query.key());
    EXPECT_EQ(answer, c.expected) << answer.toJson().dump();
  }
}

TEST_F(VercelFetchTest, UnofferedShapesSendNothing) {
  const std::vector<Query> batch{
      query("visitors", QueryKind::list, "7d", "devices"), query("visitors", QueryKind::list, "7d"),
      query("visitors", QueryKind::realtime), query("pageviews", QueryKind::limit)};
  const auto answers = fetch(batch);
  for (const Query& q : batch) EXPECT_EQ(answers.at(q.key()).error, kUnoffered) << q.key();
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(VercelFetchTest, JobErrorsInVercelsWords) {
  // Error bodies as vercel/sdk src/models/vercelforbiddenerror.ts describes them: {"error": {code, message}}.
  const std::string longText(300, 'e');
  FakeReply slowDown = FakeReply::rateLimited("120");
  slowDown.body = R"({"error": {"code": "rate_limited", "message": "Rate limit exceeded"}})";
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"error", {{"code", "rate_limited"}, {"message", "slow down"}}}}), Kind::rateLimited,
       "Vercel's daily analytics query limit for this team is used up.", 3600},
      {slowDown, Kind::rateLimited, "Vercel's daily analytics query limit for this team is used up.", 120},
      {FakeReply::text("busy", 429), Kind::rateLimited,
       "Vercel's daily analytics query limit for this team is used up.", 3600},
      {FakeReply::json({{"error", {{"code", "forbidden"}, {"message", "Not authorized"}}}}, 403), Kind::auth,
       "Vercel refused the token: Not authorized"},
      {FakeReply::json({{"error", {{"code", "forbidden"}}}}, 403), Kind::auth,
       "Vercel refused the token: forbidden"},
      {FakeReply::json({{"error", {{"message", longText}}}}, 500), Kind::provider,
       "Vercel: " + longText.substr(0, 140)},
      {FakeReply::json({{"error", {{"code", "bad_request"}}}}, 400), Kind::provider, "Vercel: bad_request"},
      {FakeReply::text("oops", 500), Kind::provider, "Vercel answered 500."},
      {FakeReply::connectionLost(), Kind::network, "No connection to api.vercel.com."},
      {FakeReply::json(Json::object(), 201), Kind::provider, "Vercel answered 201."},
      {FakeReply::json({{"data", 1}}, 401), Kind::provider, "Vercel answered 401."},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().replyAlways("GET", kVercelHost, kEvents, c.reply);
    expectError(thrownError([&] { fetch({query("events", QueryKind::total)}); }), c);
  }
}

TEST_F(VercelFetchTest, AProviderErrorFailsOnlyItsList) {
  fake().replyBy("GET", kVercelHost, kVisits, [](const RecordedRequest& request) {
    if (param(request, "by") == "day") return FakeReply::json(dailyTrend());
    return FakeReply::json({{"error", {{"code", "bad_request"}, {"message", "bad group"}}}}, 400);
  });
  const Query views = query("pageviews", QueryKind::total, "today");
  const Query countries = query("visitors", QueryKind::list, "7d", "countries");
  const auto answers = fetch({views, countries});
  EXPECT_EQ(answers.at(views.key()).value, 245);
  EXPECT_EQ(answers.at(countries.key()),
            QueryResult::failed("Vercel: bad group", MetricUnit::count, afternoon()));

  fake().reset();
  fake().replyBy("GET", kVercelHost, kVisits, [](const RecordedRequest& request) {
    if (param(request, "by") == "day") return FakeReply::json(dailyTrend());
    return FakeReply::json({{"error", {{"code", "rate_limited"}}}});
  });
  const MorviError limited = thrownError([&] {
    fetch({views, query("visitors", QueryKind::list, "7d", "sources")});
  });
  EXPECT_EQ(limited.kind(), Kind::rateLimited);
}

TEST_F(VercelFetchTest, ManyJobsAllComeBack) {
  answerAll();
  std::vector<Query> batch;
  for (const std::string range : {"today", "yesterday", "7d", "28d", "30d", "90d"}) {
    batch.push_back(query("visitors", QueryKind::total, range));
    batch.push_back(query("pageviews", QueryKind::list, range, "pages"));
  }
  const auto answers = fetch(batch);
  for (const Query& q : batch) EXPECT_EQ(answers.at(q.key()).status, "ok") << q.key();
  EXPECT_EQ(fake().requests().size(), 17u);  // today's previous day is yesterday's window
}

TEST_F(VercelFetchTest, MissingTokenOrTeamFailsBeforeAnyRequest) {
  ProjectRecord orphan = vercelProject();
  orphan.meta.erase("teamId");
  const MorviError reconnect =
      thrownError([&] { connector.fetch(orphan, {query("pageviews", QueryKind::total)}, at()); });
  EXPECT_EQ(reconnect.kind(), Kind::invalid);
  EXPECT_EQ(reconnect.message(), "This Vercel project needs reconnecting.");

  FetchContext keyless = at();
  keyless.secrets.clear();
  const MorviError missing =
      thrownError([&] { connector.fetch(vercelProject(), {query("pageviews", QueryKind::total)}, keyless); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Vercel token is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::vercel_test
