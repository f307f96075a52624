/*
 * Tests the GitHub request functions below the connector. github::get sends one request and maps a
 * failed reply to a typed error or, for a soft call, to no answer; github::lastPage takes a page
 * number from the link header; github::recentStars reads stargazer pages backwards and counts the
 * stars per day. Fake replies are used up in the order they are queued, so for stargazers the
 * highest page is queued first.
 */
#include "connectors/launch/github/github_api.h"

#include <gtest/gtest.h>

#include "connectors/launch/github/github_fixture.h"

namespace morvi::github_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(GitHubTest, GetSendsGitHubHeadersAndMapsFailures) {
  reply("/user", FakeReply::json({{"login", "octo"}}));
  // The last argument is the soft flag. The space in the parameter value has to be sent as %20,
  // not as a plus sign.
  ASSERT_TRUE(github::get("/user", kGitHubToken, {{"a", "b c"}}, github::kJson, false));
  const auto sent = fake().requests().at(0);
  EXPECT_EQ(sent.target, "/api.github.com/user?a=b%20c");
  EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + kGitHubToken);
  EXPECT_EQ(sent.header("accept"), "application/vnd.github+json");
  EXPECT_EQ(sent.header("x-github-api-version"), "2022-11-28");

  struct Case {
    FakeReply reply;
    // A soft call turns a plain 403, a 404 or a 422 into no answer. A 401, a rate limit and a 500
    // still throw, so the caller cannot mistake them for data that does not exist.
    bool soft;
    std::optional<Kind> kind;  // none: the soft call answers nothing
    std::string message;
    std::optional<double> retryAfter;
  };
  // A 403 has several meanings, told apart by headers and message. In the first case retry-after
  // wins over the reset time and gives 60 seconds; the third has no rate headers and is recognised
  // by its message alone, so it has no waiting time.
  const std::vector<Case> cases{
      {{.status = 403,
        .body = "{}",
        .headers = {{"x-ratelimit-remaining", "0"}, {"retry-after", "60"}, {"x-ratelimit-reset", "1"}}},
       true,
       Kind::rateLimited,
       "GitHub is rate limiting requests.",
       60.0},
      // A reset time (epoch seconds) already past waits the shortest time a retry may take.
      {{.status = 403,
        .body = "{}",
        .headers = {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1700000000"}}},
       true,
       Kind::rateLimited,
       "GitHub is rate limiting requests.",
       1.0},
      {FakeReply::json({{"message", "API Rate Limit exceeded"}}, 403), true, Kind::rateLimited,
       "GitHub is rate limiting requests.", std::nullopt},
      {FakeReply::json({{"message", "Resource not accessible"}}, 403), true, std::nullopt, "", std::nullopt},
      {FakeReply::json({{"message", "Resource not accessible"}}, 403), false, Kind::auth,
       "GitHub refused the token: Resource not accessible", std::nullopt},
      {FakeReply::text("", 401), true, Kind::auth, "GitHub refused the token.", std::nullopt},
      {FakeReply::text("", 404), true, std::nullopt, "", std::nullopt},
      {FakeReply::text("", 422), true, std::nullopt, "", std::nullopt},
      {FakeReply::text("", 404), false, Kind::provider, "GitHub answered 404.", std::nullopt},
      {FakeReply::json({{"message", "Not Found"}}, 404), false, Kind::provider,
       "GitHub answered 404: Not Found", std::nullopt},
      {FakeReply::text("", 500), true, Kind::provider, "GitHub answered 500.", std::nullopt},
  };
  for (const Case& c : cases) {
    fake().reset();
    reply("/x", c.reply);
    // This branch has to leave the round early, because the checks below read c.kind, which is
    // unset here.
    if (!c.kind) {
      EXPECT_FALSE(github::get("/x", kGitHubToken, {}, github::kJson, c.soft)) << c.reply.status;
      continue;
    }
    const MorviError error = thrownError([&] { github::get("/x", kGitHubToken, {}, github::kJson, c.soft); });
    EXPECT_EQ(error.kind(), *c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.retryAfter(), c.retryAfter) << c.message;
  }
}

TEST_F(GitHubTest, LastPageReadsOnlyTheLastLink) {
  struct Case {
    std::optional<std::string> link;
    std::optional<int64_t> page;
  };
  // In the second case 57 must come from the link marked "last", not the 2 of the "next" link nor
  // the 1 of per_page. Without a "last" link there is no page, and a number too large for int64_t
  // also gives none instead of a wrapped value.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt},
      {R"(<https://api.github.com/x?per_page=1&page=2>; rel="next", <https://api.github.com/x?per_page=1&page=57>; rel="last")",
       57},
      {R"(<https://api.github.com/x?page=1>; rel="prev", <https://api.github.com/x?page=1>; rel="first")",
       std::nullopt},
      {R"(<https://api.github.com/x?page=99999999999999999999999>; rel="last")", std::nullopt},
  };
  for (const Case& c : cases) {
    HTTPResponse response;
    if (c.link) response.headers["link"] = *c.link;
    EXPECT_EQ(github::lastPage(response), c.page);
  }
}

TEST_F(GitHubTest, StargazerPagesAreReadNewestFirstAtMostThree) {
  // The start of the day seven days ago in UTC. The stars are set at 10:00, so one on day -7 still
  // counts and one on day -8 does not.
  const double since = utcCalendar().day(-7);
  const auto page = [](std::vector<int> offsets) {
    Json list = Json::array();
    for (int offset : offsets) list.push_back({{"starred_at", utcCalendar().key(offset) + "T10:00:00Z"}});
    return FakeReply::json(list);
  };
  // 250 stars: pages 3, 2 and 1, the last holds the oldest star.
  reply(repo("/stargazers"), page({0, 0, -1}));
  reply(repo("/stargazers"), page({-7}));
  // The star of day -8 is left out, but the one of day -3 after it on the same page is still
  // counted.
  reply(repo("/stargazers"), page({-8, -3}));
  auto days = github::recentStars("octo/hello-world", kGitHubToken, 250, since);
  ASSERT_TRUE(days);
  EXPECT_TRUE(days->complete);
  EXPECT_EQ(days->byDay, (DayMap{{utcCalendar().key(0), 2},
                                 {utcCalendar().key(-1), 1},
                                 {utcCalendar().key(-7), 1},
                                 {utcCalendar().key(-3), 1}}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, "per_page=100&page=3");
  EXPECT_EQ(sent[2].query, "per_page=100&page=1");
  EXPECT_EQ(sent[0].header("accept"), "application/vnd.github.star+json");

  // 1,000 stars, none older than the since day: pages 10, 9 and 8, incomplete.
  fake().reset();
  // Reading stops after three pages even though page 8 still holds a star of today. Older pages
  // may hold more, which is why complete is false.
  for (int i = 0; i < 3; ++i) reply(repo("/stargazers"), page({0}));
  days = github::recentStars("octo/hello-world", kGitHubToken, 1000, since);
  ASSERT_TRUE(days);
  EXPECT_FALSE(days->complete);
  EXPECT_EQ(targets().back(), "/api.github.com/repos/octo/hello-world/stargazers?per_page=100&page=8");

  // Too many pages, or a count that is no number a page can be made of: nothing, without a request.
  fake().reset();
  // 40001 stars would start at page 401. The two huge values would not fit an integer page number,
  // so they have to be refused before any conversion.
  for (double stars : {40001.0, 1e300, -1e300}) {
    EXPECT_FALSE(github::recentStars("octo/hello-world", kGitHubToken, stars, since)) << stars;
  }
  EXPECT_TRUE(fake().requests().empty());

  // A refused page or a page of the wrong shape makes the whole answer nothing; no JSON throws.
  for (FakeReply bad : {FakeReply::text("", 404), FakeReply::json({{"a", 1}}), FakeReply::json({1, 2})}) {
    // 150 stars mean pages 2 and 1. The first page read is good and the second is not, and the
    // stars already counted are dropped instead of being returned as a partial answer.
    fake().reset();
    reply(repo("/stargazers"), page({0}));
    reply(repo("/stargazers"), bad);
    EXPECT_FALSE(github::recentStars("octo/hello-world", kGitHubToken, 150, since));
  }
  fake().reset();
  reply(repo("/stargazers"), FakeReply::text("<html>"));
  EXPECT_EQ(thrownError([&] { github::recentStars("octo/hello-world", kGitHubToken, 0, since); }).message(),
            "The provider sent a reply that is not JSON.");
  // A count of 0 still asks for page 1, not for a page 0.
  EXPECT_EQ(fake().requests().at(0).query, "per_page=100&page=1");
}

}  // namespace morvi::github_test
