/*
 * Runs the GitHub connector against scripted HTTP replies and checks the figures, notes, errors
 * and requests that come out. A test queues replies by path with reply(), calls fetch() with a
 * list of queries, looks up answers by query key and compares targets() with the requests it
 * expects. The cache outlives a single fetch, so some tests fetch again with a later clock to see
 * what the day book, the star snapshots or the refusal marker left behind. Replies queued for one
 * path are handed out in order, and fake().reset() goes between scenarios so that request counts
 * start afresh.
 */
#include <gtest/gtest.h>

#include "connectors/launch/github/github_fixture.h"
#include "connectors/shared/day_book.h"

namespace morvi::github_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

// Expected on open_prs when the pull request read is refused; the other queries of the same fetch
// still get their answers.
constexpr const char* kNoPulls =
    "This token cannot read pull requests. Add the Pull requests read permission.";
// Expected in two situations: a 403 from a traffic endpoint, and a popular list that arrives as an
// object instead of an array.
constexpr const char* kNoTraffic =
    "GitHub only shows traffic to tokens with push access to the repository and the Administration read "
    "permission.";
// Given both to a known metric in the wrong shape, such as stars as a series, and to a metric
// outside this connector, such as downloads.
constexpr const char* kNotOffered = "This source does not offer that metric in this shape.";

// Builds a pull request reply whose Link header, when last is given, names that page as the last
// one. With per_page=1 a page holds one pull request, so the last page number is the number of
// open pull requests: last = 57 means 57. Without last there is no Link header and the length of
// the body is what remains to count.
FakeReply pulls(const Json& body, std::optional<int> last = std::nullopt) {
  FakeReply reply = FakeReply::json(body);
  if (last) {
    reply.headers["Link"] =
        "<https://api.github.com/repositories/1/pulls?state=open&per_page=1&page=2>; "
        "rel=\"next\", <https://api.github.com/repositories/1/pulls?state=open&per_page=1&page=" +
        std::to_string(*last) + ">; rel=\"last\"";
  }
  return reply;
}

// GitHub counts pull requests as issues, so open_issues is the repository's open_issues_count less
// the open pull requests: 10 - 4 = 6.
TEST_F(GitHubTest, CountsComeFromOneRepositoryAndOnePullRequestRead) {
  reply(repo(), FakeReply::json({{"stargazers_count", 42}, {"forks_count", 3}, {"open_issues_count", 10}}));
  reply(repo("/pulls"), pulls(Json::array({Json::object()}), 4));
  // Three counts that can be answered, one the reply leaves out (watchers), a wrong shape (stars
  // as a series) and a foreign metric (downloads). The checks below address them by index, so
  // their order matters.
  const std::vector<Query> queries{
      query("forks", QueryKind::total),    query("open_issues", QueryKind::total),
      query("open_prs", QueryKind::total), query("watchers", QueryKind::total),
      query("stars", QueryKind::series),   query("downloads", QueryKind::total)};
  const auto results = fetch(queries);
  // The repository read serves forks and open_issues, the pull request read serves open_prs and
  // open_issues. One pull request per page is enough because the Link header carries the count.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/api.github.com/repos/octo/hello-world",
                                      "/api.github.com/repos/octo/hello-world/pulls?state=open&per_page=1"}));
  EXPECT_EQ(results.at(queries[0].key()).value, 3);
  // asOf is the clock of the fetch, noon UTC of day T, and does not come from the reply.
  EXPECT_EQ(results.at(queries[0].key()).asOf, utcCalendar().at(0, 12));
  EXPECT_EQ(results.at(queries[1].key()).value, 6);
  EXPECT_EQ(results.at(queries[2].key()).value, 4);
  // A field missing from the reply fails its own query and leaves the figures beside it intact.
  EXPECT_EQ(results.at(queries[3].key()).error, "GitHub did not report this number.");
  EXPECT_EQ(results.at(queries[4].key()).error, kNotOffered);
  EXPECT_EQ(results.at(queries[5].key()).error, kNotOffered);
  // Reading the repository also stores the day's star count as a snapshot, even though the stars
  // query was turned down. new_stars falls back on these snapshots when the stargazer list is
  // refused.
  EXPECT_EQ(cache->daily("prj_gh", "stars", utcCalendar().key(0), utcCalendar().key(0)),
            (std::vector<Cache::DayValue>{{utcCalendar().key(0), 42}}));
}

TEST_F(GitHubTest, OpenPullRequestsFromTheLinkOrTheList) {
  struct Case {
    FakeReply reply;
    std::optional<double> prs;  // none: the permission message
    double issues;
  };
  // Traced with 10 open issues: an empty list gives 0 and 10; one item without a Link gives 1 and
  // 9; a Link to page 57 wins over the single item in the body, and 10 - 57 is held at 0. An
  // object instead of a list counts as 0 pull requests. After the 403 there is nothing to
  // subtract, so issues stay at 10.
  const std::vector<Case> cases{
      {pulls(Json::array()), 0, 10},
      {pulls(Json::array({Json::object()})), 1, 9},
      {pulls(Json::array({Json::object()}), 57), 57, 0},
      {pulls({{"x", 1}}), 0, 10},
      {FakeReply::json({{"message", "Resource not accessible"}}, 403), std::nullopt, 10}};
  const Query prs = query("open_prs", QueryKind::total);
  const Query issues = query("open_issues", QueryKind::total);
  for (const Case& c : cases) {
    fake().reset();
    reply(repo(), FakeReply::json({{"open_issues_count", 10}}));
    reply(repo("/pulls"), c.reply);
    const auto results = fetch({prs, issues});
    if (c.prs) {
      EXPECT_EQ(results.at(prs.key()).value, c.prs);
    } else {
      EXPECT_EQ(results.at(prs.key()).error, kNoPulls);
    }
    EXPECT_EQ(results.at(issues.key()).value, c.issues);
  }
  // Only open_prs: no repository read and no snapshot.
  fake().reset();
  reply(repo("/pulls"), pulls(Json::array()));
  fetch({prs});
  EXPECT_EQ(targets().size(), 1u);
  // The star snapshot is a by-product of the repository read, which open_prs alone does not need,
  // so the cache stays empty.
  EXPECT_TRUE(cache->daily("prj_gh", "stars", utcCalendar().key(-400), utcCalendar().key(0)).empty());
}

// A refused pull request or traffic read spoils just the queries that need it; a failed repository
// read throws, and the caller gets no results at all.
TEST_F(GitHubTest, RepositoryFailuresFailTheWholeFetch) {
  // The last case is valid JSON of the wrong type: a forks_count of "many" fails the fetch,
  // whereas a missing count would fail one query. The 404 has an empty body, so its message has
  // nothing but the status to give.
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"message", "Bad credentials"}}, 401), Kind::auth,
       "GitHub refused the token: Bad credentials", std::nullopt},
      {FakeReply::text("", 404), Kind::provider, "GitHub answered 404.", std::nullopt},
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json({{"forks_count", "many"}}), Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    reply(repo(), c.reply);
    const MorviError error = thrownError([&] { fetch({query("forks", QueryKind::total)}); });
    expectError(error, c);
    // The message may quote the provider's own words, as with "Bad credentials", but must not
    // contain the token.
    EXPECT_EQ(error.message().find(kGitHubToken), std::string::npos);
  }
  // The token is looked for before anything is sent: without secrets the fetch throws and the fake
  // sees no request.
  FetchContext noToken = context();
  noToken.secrets.clear();
  fake().reset();
  EXPECT_EQ(thrownError([&] {
              connector.fetch(project("octo/hello-world"), {query("forks", QueryKind::total)}, noToken);
            }).message(),
            "The GitHub token is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

// The first fetch fills the book for views from GitHub's list; the second, a day later, merges a
// new list into it and answers from the merged book.
TEST_F(GitHubTest, TrafficKeepsADayBookAcrossFetches) {
  Json views = Json::array();
  // Days T-13 to T with 10 views and 2 uniques each, so the sums are easy to follow: 14 * 10 = 140
  // views, and 7 * 2 = 14 uniques in a week.
  for (int back = 0; back < 14; ++back) {
    views.push_back({{"timestamp", utcCalendar().key(-back) + "T00:00:00Z"}, {"count", 10}, {"uniques", 2}});
  }
  reply(repo("/traffic/views"), FakeReply::json({{"views", views}}));
  reply(repo("/traffic/clones"), FakeReply::json({{"message", "Must have push access"}}, 403));
  const std::vector<Query> queries{query("views", QueryKind::total, "28d"),
                                   query("views", QueryKind::total, "7d"),
                                   query("unique_visitors", QueryKind::series, "7d"),
                                   query("unique_visitors", QueryKind::total, "today"),
                                   query("clones", QueryKind::total),
                                   query("views", QueryKind::list)};
  auto results = fetch(queries);
  // The four views and unique_visitors queries share one read and clones takes its own. The list
  // query names neither referrers nor paths, so it is turned down and sends nothing.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api.github.com/repos/octo/hello-world/traffic/views",
                                                 "/api.github.com/repos/octo/hello-world/traffic/clones"}));
  // GitHub keeps 14 days: a 28-day total covers those and says so.
  EXPECT_EQ(results.at(queries[0].key()).value, 140);
  // The 28 days before this window are not in the book. The comparison is left out, since a 0
  // would look like a measured figure.
  EXPECT_EQ(results.at(queries[0].key()).previous, std::nullopt);
  EXPECT_EQ(results.at(queries[0].key()).note, "Last 14 days, the most GitHub keeps.");
  EXPECT_EQ(results.at(queries[1].key()).value, 70);
  // The previous week is T-13 to T-7, seven held days of 10.
  EXPECT_EQ(results.at(queries[1].key()).previous, 70);
  EXPECT_EQ(results.at(queries[1].key()).note, std::nullopt);
  EXPECT_EQ(results.at(queries[2].key()).value, 14);
  EXPECT_EQ(results.at(queries[2].key()).note,
            "Daily uniques added up: someone back on two days counts twice.");
  // A single day adds nothing up, so the warning about people counted twice does not apply.
  EXPECT_EQ(results.at(queries[3].key()).note, std::nullopt);
  EXPECT_EQ(results.at(queries[4].key()).error, kNoTraffic);
  EXPECT_EQ(results.at(queries[5].key()).error, kNotOffered);
  // A refused read stores no book, so refused days cannot later pass for days without clones.
  EXPECT_FALSE(cache->kv("github:src_gh:octo/hello-world:clones"));

  // A day later: the 14 newest days are read again, a listed older day the book holds is replaced.
  fake().reset();
  // With the clock at T+1 the 14 newest days are T-12 to T+1. Those absent from the reply fall
  // from 10 to 0 and T+1 becomes 5. T-13 is older but held, so it becomes 99; T-30 is not held and
  // is ignored. The element without a timestamp is skipped.
  reply(repo("/traffic/views"),
        FakeReply::json({{"views",
                          {{{"timestamp", utcCalendar().key(1) + "T00:00:00Z"}, {"count", 5}},
                           {{"timestamp", utcCalendar().key(-13) + "T00:00:00Z"}, {"count", 99}},
                           {{"timestamp", utcCalendar().key(-30) + "T00:00:00Z"}, {"count", 1000}},
                           {{"count", 7}}}}}));
  results = fetch({queries[0]}, utcCalendar().at(0, 12) + 86400);
  // 5 for T+1, 99 for T-13 and thirteen days of 0 between them make 104. The book now spans T-13
  // to T+1, hence 15 days in the note.
  EXPECT_EQ(results.at(queries[0].key()).value, 104);
  EXPECT_EQ(results.at(queries[0].key()).note, "Last 15 days, the most GitHub keeps.");
  const DayBook book = DayBook::load(*cache, "github:src_gh:octo/hello-world:views");
  // Day T had 10 views after the first fetch and is absent from the second reply; it stays in the
  // book as a zero entry instead of disappearing.
  EXPECT_EQ(book.days.at(utcCalendar().key(0)), DayBook::Entry{});
  EXPECT_FALSE(book.days.contains(utcCalendar().key(-30)));
}

// The list can hold 15 days, one more than the 14 that are read again. The oldest, T-14 with 2
// clones, must still be taken in, or the total would be 171 instead of 173.
TEST_F(GitHubTest, TrafficKeepsEveryDayOfTheFortnightGitHubSends) {
  // The clone traffic example of GitHub's REST description (github/rest-api-description,
  // descriptions/api.github.com/api.github.com.json, components/examples/clone-traffic): fifteen
  // days whose counts add up to its own total of 173, the days moved to end today.
  const int counts[] = {2, 17, 21, 8, 5, 2, 8, 26, 19, 19, 19, 9, 5, 6, 7};
  const int uniques[] = {1, 16, 15, 7, 5, 2, 7, 15, 17, 14, 15, 7, 5, 5, 5};
  Json clones = Json::array();
  for (int i = 0; i < 15; ++i) {
    clones.push_back({{"timestamp", utcCalendar().key(i - 14) + "T00:00:00Z"},
                      {"count", counts[i]},
                      {"uniques", uniques[i]}});
  }
  reply(repo("/traffic/clones"), FakeReply::json({{"count", 173}, {"uniques", 128}, {"clones", clones}}));
  const std::vector<Query> queries{query("clones", QueryKind::total, "28d"),
                                   query("unique_cloners", QueryKind::series, "28d")};
  const auto results = fetch(queries);
  EXPECT_EQ(results.at(queries[0].key()).value, 173);
  EXPECT_EQ(results.at(queries[0].key()).note, "Last 15 days, the most GitHub keeps.");
  // The daily uniques add up to 136, more than the reply's own 128 for the whole period, because
  // someone back on another day is counted again. The answer is the daily sum, so it needs the
  // note.
  EXPECT_EQ(results.at(queries[1].key()).value, 136);
  EXPECT_EQ(
      results.at(queries[1].key()).note,
      "Last 15 days, the most GitHub keeps. Daily uniques added up: someone back on two days counts twice.");
  // The chart holds the days GitHub sent, the quiet ones among them too, and none older.
  const std::vector<Point>& points = *results.at(queries[1].key()).series;
  // ASSERT ends the test on a wrong size, which keeps front() and back() from being called on an
  // empty vector.
  ASSERT_EQ(points.size(), 15u);
  EXPECT_EQ(points.front(), (Point{utcCalendar().day(-14), 1}));
  EXPECT_EQ(points.back(), (Point{utcCalendar().day(0), 5}));
  const DayBook book = DayBook::load(*cache, "github:src_gh:octo/hello-world:clones");
  EXPECT_EQ(book.days.size(), 15u);
  EXPECT_TRUE(book.days.contains(utcCalendar().key(-14)));
}

TEST_F(GitHubTest, PopularListsKeepTheTwelveLargest) {
  Json referrers = Json::array();
  // Counts cycle from 0 to 4, three sites for each value, so keeping twelve of fifteen drops the
  // three sites with 0. The uniques come as the string "3" and are read as the number 3.
  for (int i = 0; i < 15; ++i) {
    referrers.push_back({{"referrer", "site" + std::to_string(i)}, {"count", i % 5}, {"uniques", "3"}});
  }
  // Two rows that must be skipped: the first has a number as its label and would otherwise lead
  // the list with 100, the second has a count that is not a number as a whole.
  referrers.push_back({{"referrer", 7}, {"count", 100}});
  referrers.push_back({{"referrer", "bad"}, {"count", "12 views"}});
  // Queued twice because views and unique_visitors each send their own request for referrers. With
  // paths that makes the three requests checked below; the clones list sends none.
  reply(repo("/traffic/popular/referrers"), FakeReply::json(referrers));
  reply(repo("/traffic/popular/referrers"), FakeReply::json(referrers));
  // An object where a list is due is answered like a refusal, and the other lists are not
  // affected.
  reply(repo("/traffic/popular/paths"), FakeReply::json({{"paths", Json::array()}}));
  const std::vector<Query> queries{query("views", QueryKind::list, "7d", "referrers"),
                                   query("unique_visitors", QueryKind::list, "7d", "referrers"),
                                   query("views", QueryKind::list, "7d", "paths"),
                                   query("clones", QueryKind::list, "7d", "referrers")};
  const auto results = fetch(queries);
  EXPECT_EQ(targets().size(), 3u);
  const QueryResult& views = results.at(queries[0].key());
  ASSERT_TRUE(views.rows);
  ASSERT_EQ(views.rows->size(), 12u);
  // Equal counts keep the order of the reply: site4, site9 and site14 all have 4, so site4 leads
  // and site9 follows.
  EXPECT_EQ(views.rows->front(), (Row{.label = "site4", .value = 4, .extra = std::nullopt}));
  EXPECT_EQ((*views.rows)[1].label, "site9");
  EXPECT_EQ(views.note, "Last 14 days, whatever the range.");
  EXPECT_EQ(results.at(queries[1].key()).rows->front().value, 3);
  EXPECT_EQ(results.at(queries[2].key()).error, kNoTraffic);
  EXPECT_EQ(results.at(queries[3].key()).error, kNotOffered);

  fake().reset();
  reply(repo("/traffic/popular/paths"), FakeReply::json(Json::array()));
  const QueryResult empty = fetch({queries[2]}).at(queries[2].key());
  // An empty list is an answer and not an error, and it keeps the note about the period. A reply
  // that is not JSON, below, fails the whole fetch.
  EXPECT_EQ(empty.status, "empty");
  EXPECT_EQ(empty.note, "Last 14 days, whatever the range.");
  fake().reset();
  reply(repo("/traffic/popular/paths"), FakeReply::text("<html>"));
  EXPECT_EQ(thrownError([&] { fetch({queries[2]}); }).message(),
            "The provider sent a reply that is not JSON.");
}

// At 100 stars a page, 250 stars make three pages, read from the newest back. The week and the
// week before it reach to T-13; the second page gets no further than T-10, so the third is read
// too.
TEST_F(GitHubTest, NewStarsFromTheStargazerList) {
  reply(repo(), FakeReply::json({{"stargazers_count", 250}}));
  Json newest = Json::array();
  for (int i = 0; i < 3; ++i) newest.push_back({{"starred_at", utcCalendar().key(-1) + "T08:00:00Z"}});
  reply(repo("/stargazers"), FakeReply::json(newest));
  reply(repo("/stargazers"), FakeReply::json({{{"starred_at", utcCalendar().key(-10) + "T08:00:00Z"}}}));
  reply(repo("/stargazers"), FakeReply::json({{{"starred_at", utcCalendar().key(-20) + "T08:00:00Z"}}}));
  const Query total = query("new_stars", QueryKind::total, "7d");
  const auto result = fetch({total}).at(total.key());
  EXPECT_EQ(result.value, 3);
  // T-10 lies in the previous week, T-13 to T-7. T-20 is older than both weeks and counts nowhere.
  EXPECT_EQ(result.previous, 1);
  EXPECT_EQ(result.note, std::nullopt);
  EXPECT_EQ(targets().size(), 4u);
  // The refusal marker is absent because the list could be read.
  EXPECT_FALSE(cache->kv("github:src_gh:octo/hello-world:stars-refused"));
}

// Stargazer pages as GitHub's "List stargazers" sends them with the star media type (REST API
// reference, activity/starring): objects with "starred_at" and "user", trimmed to "starred_at".
TEST_F(GitHubTest, TheCapOnStarsReadIsNotedOnlyUnderFiguresItCuts) {
  reply(repo(), FakeReply::json({{"stargazers_count", 1000}}));
  const auto page = [](std::initializer_list<int> offsets) {
    Json list = Json::array();
    for (int offset : offsets) list.push_back({{"starred_at", utcCalendar().key(offset) + "T10:00:00Z"}});
    return FakeReply::json(list);
  };
  // Pages 10, 9 and 8 of 1,000 stars: the oldest star read is from day T-10, so every star from
  // T-9 on was seen.
  reply(repo("/stargazers"), page({-2, -1, -1}));
  reply(repo("/stargazers"), page({-5, -3}));
  reply(repo("/stargazers"), page({-10, -9}));
  const Query week = query("new_stars", QueryKind::total, "7d");
  const Query weekDays = query("new_stars", QueryKind::series, "7d");
  const Query month = query("new_stars", QueryKind::total, "28d");
  const Query monthDays = query("new_stars", QueryKind::series, "28d");
  // The four queries share the same three pages; whether a note is due is decided for each of them
  // on its own.
  const auto results = fetch({week, weekDays, month, monthDays});
  const std::string partial = "Only the newest 300 stars are read.";

  // T-5, T-3, T-2 and two stars on T-1 make 5. The week starts at T-6, well after the first day
  // read whole.
  EXPECT_EQ(results.at(week.key()).value, 5);
  // Its previous week reaches before T-9: no change, but no note under a whole figure.
  EXPECT_EQ(results.at(week.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(week.key()).note, std::nullopt);
  EXPECT_EQ(results.at(weekDays.key()).note, std::nullopt);
  // Twenty-eight days reach back to T-27, beyond the first day read whole, so this total may be
  // short and says so.
  EXPECT_EQ(results.at(month.key()).note, partial);
  EXPECT_EQ(results.at(month.key()).previous, std::nullopt);
  // The month's chart starts at T-9 rather than show the days before it empty.
  const QueryResult& chart = results.at(monthDays.key());
  EXPECT_EQ(chart.note, "Only the newest 300 stars are read; the chart starts at the first day read whole.");
  ASSERT_TRUE(chart.series);
  // T-10 is left out because more stars of that day may sit on the next older page. T-9 to T makes
  // ten points.
  ASSERT_EQ(chart.series->size(), 10u);
  EXPECT_EQ(utcDayKey(chart.series->front().t), utcCalendar().key(-9));
}

// GitHub lists stargazers oldest first, and the newest pages are read from the last one back: the
// reading stands at the first star of the page it read last. A star out of that order elsewhere on
// a page neither ends the reading nor makes the days before where it stands look read whole; one
// older than the days asked counts nowhere. Each page is a reply of "List stargazers" with the
// star media type (https://docs.github.com/en/rest/activity/starring#list-stargazers: items of
// "starred_at" and "user"), trimmed to "starred_at".
TEST_F(GitHubTest, AStarOutOfOrderNeverMakesTheStarsLookWhole) {
  const auto page = [](std::initializer_list<int> offsets) {
    Json list = Json::array();
    for (int offset : offsets) list.push_back({{"starred_at", utcCalendar().key(offset) + "T10:00:00Z"}});
    return FakeReply::json(list);
  };
  // Flattens an answer to one string so a case can state it in a line: a chart as its daily
  // values, a total as its value and, when there is one, the previous value. A missing total shows
  // as -1, which no count can be.
  const auto figures = [](const QueryResult& result) {
    std::string text;
    if (result.series) {
      for (const Point& point : *result.series) text += std::to_string(static_cast<int>(point.v)) + " ";
    } else {
      text = std::to_string(static_cast<int>(result.value.value_or(-1))) + " ";
      if (result.previous) text += "prev " + std::to_string(static_cast<int>(*result.previous)) + " ";
    }
    return text + "note: " + result.note.value_or("none");
  };
  const std::string partial = "note: Only the newest 300 stars are read.";
  const std::string partialChart =
      "note: Only the newest 300 stars are read; the chart starts at the first day read whole.";
  struct Case {
    const char* name;
    double stars;
    // In reading order, so the newest page comes first.
    std::vector<FakeReply> pages;
    std::string week, chart;
    // The repository read plus one request for each stargazer page.
    size_t requests;
  };
  // In the first case the last page begins at T-5, so the chart starts at T-4 with five days. In
  // the second it begins at T-6, so the chart starts at T-5; going by its oldest star, T-8, would
  // make the whole week look read. In the third the second page begins at T-14, before the T-13
  // needed, so the remaining page is not requested and no note is due.
  for (const Case& c : std::vector<Case>{
           {"a star 30 days old on the newest page of 1,000 stars",
            1000,
            {page({-1, -30, 0}), page({-3, -2}), page({-5, -4})},
            "6 " + partial,
            "1 1 1 1 1 " + partialChart,
            4},
           {"a star out of order on the last page read",
            1000,
            {page({-1, 0}), page({-3, -2}), page({-6, -8, -5})},
            "6 " + partial,
            "1 0 1 1 1 1 " + partialChart,
            4},
           {"read whole with a star 30 days old on the newest page",
            250,
            {page({-1, -30, 0}), page({-14, -10, -2})},
            "3 prev 1 note: none",
            "0 0 0 0 1 1 1 note: none",
            3},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    reply(repo(), FakeReply::json({{"stargazers_count", c.stars}}));
    for (const FakeReply& stars : c.pages) reply(repo("/stargazers"), stars);
    const Query week = query("new_stars", QueryKind::total, "7d");
    const Query chart = query("new_stars", QueryKind::series, "7d");
    const auto results = fetch({week, chart});
    EXPECT_EQ(figures(results.at(week.key())), c.week);
    EXPECT_EQ(figures(results.at(chart.key())), c.chart);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

TEST_F(GitHubTest, RefusedStargazersFallBackToSnapshotsForTheRestOfTheDay) {
  // New stars are the differences between neighbouring snapshots. The fetch adds 103 for day T, so
  // T-1 gets 104 - 100 = 4, and T, where the count fell from 104 to 103, gets 0 and not -1.
  cache->setDaily("prj_gh", "stars", utcCalendar().key(-2), 100);
  cache->setDaily("prj_gh", "stars", utcCalendar().key(-1), 104);
  const Query series = query("new_stars", QueryKind::series, "7d");
  const Query total = query("new_stars", QueryKind::total, "7d");
  const std::string snapshotNote =
      "Counted on this computer from one snapshot a day; GitHub does not list stargazers for this token.";

  fake().replyAlways("GET", kGitHubHost, repo(), FakeReply::json({{"stargazers_count", 103}}));
  reply(repo("/stargazers"), FakeReply::text("", 404));
  auto results = fetch({series, total});
  EXPECT_EQ(targets().size(), 2u);
  // The marker stores the day of the refusal, so it lapses by itself when the UTC day changes.
  EXPECT_EQ(cache->kv("github:src_gh:octo/hello-world:stars-refused"), utcCalendar().key(0));
  const QueryResult& points = results.at(series.key());
  ASSERT_TRUE(points.series);
  // The seven points run from T-6 to T, which makes index 5 day T-1 and index 6 day T.
  EXPECT_EQ(points.series->at(5).v, 4);
  EXPECT_EQ(points.series->at(6).v, 0);
  EXPECT_EQ(points.note, snapshotNote);
  EXPECT_EQ(results.at(total.key()).value, 4);
  // No snapshot reaches into the previous week, so there is nothing to compare with.
  EXPECT_EQ(results.at(total.key()).previous, std::nullopt);

  // Later the same UTC day: no stargazer request.
  fake().reset();
  fake().replyAlways("GET", kGitHubHost, repo(), FakeReply::json({{"stargazers_count", 103}}));
  // An hour later is 13:00 UTC, still the day in the marker, so the repository read is the whole
  // traffic.
  fetch({series}, utcCalendar().at(0, 12) + 3600);
  EXPECT_EQ(targets().size(), 1u);

  // The next UTC day asks again.
  fake().reset();
  fake().replyAlways("GET", kGitHubHost, repo(), FakeReply::json({{"stargazers_count", 103}}));
  // 103 stars make two pages. The newest page already begins at T-30, before the days asked, so
  // reading stops there and two requests are enough.
  reply(repo("/stargazers"), FakeReply::json({{{"starred_at", utcCalendar().key(-30) + "T00:00:00Z"}}}));
  fetch({series}, utcCalendar().at(0, 12) + 86400);
  EXPECT_EQ(targets().size(), 2u);
  // A successful read removes the marker, and later fetches go to the stargazer list again.
  EXPECT_FALSE(cache->kv("github:src_gh:octo/hello-world:stars-refused"));
}

// 1e300 is far beyond any integer page number. It is handled like a refusal: the marker is set
// without asking for stargazers, and the chart built from snapshots still has the status "ok".
TEST_F(GitHubTest, AHugeStarCountAnswersFromSnapshotsWithoutAStargazerRequest) {
  reply(repo(), FakeReply::json({{"stargazers_count", 1e300}}));
  const Query series = query("new_stars", QueryKind::series, "7d");
  const QueryResult result = fetch({series}).at(series.key());
  EXPECT_EQ(targets().size(), 1u);
  EXPECT_EQ(result.status, "ok");
  EXPECT_EQ(cache->kv("github:src_gh:octo/hello-world:stars-refused"), utcCalendar().key(0));
}

}  // namespace morvi::github_test
