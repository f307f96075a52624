/*
 * Checks the npm connector from the typed package list to the download figures, with a fake server
 * in place of the registry's download API. Connecting cleans the list and probes each name, the
 * stored names then serve as projects, and a fetch turns its queries into one range request whose
 * daily counts are summed per query. The tests pin down the exact request paths, because the
 * length of the range follows from the longest query. Input that cannot be valid has to fail
 * before a request is made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/launch/npm/npm_api.h"
#include "connectors/launch/npm/npm_connector.h"
#include "support/connector_test.h"

namespace morvi::npm_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.npmjs.org";

// npm needs no credentials, so the source is set up with an empty secret map.
class NpmTest : public ConnectorTest {
 protected:
  NpmTest() : ConnectorTest("src_npm", Provider::npm, {}, "prj_npm") {}

  // The range request a fetch at noon of day T sends for a window reaching `back` days back.
  static std::string rangePath(int back, const std::string& name = "react") {
    // Both ends belong to the range, so back = 5 covers six days.
    return "/downloads/range/" + utcCalendar().key(-back) + ":" + utcCalendar().key(0) + "/" + name;
  }

  // downloads is any JSON value, which lets a test pass a string or an object where a number
  // belongs.
  static Json downloadDay(int offset, const Json& downloads) {
    return {{"day", utcCalendar().key(offset)}, {"downloads", downloads}};
  }

  NpmConnector connector;
};

// Names are lower-cased before duplicates are dropped, so three spellings of react become one
// package and one probe. Commas, spaces, tabs and line breaks all separate names.
TEST_F(NpmTest, ConnectSplitsLowerCasesAndProbesEachNameOnce) {
  // replyAlways is used because react is probed by both connects below.
  fake().replyAlways("GET", kHost, "/downloads/point/last-week/react", FakeReply::json({{"downloads", 1}}));
  fake().replyAlways("GET", kHost, "/downloads/point/last-week/@scope/name",
                     FakeReply::json({{"downloads", 1}}));

  const Connected one = connector.connect({{"packages", "React, react ,REACT"}});
  // A single package gives the source its own name; with two, the account becomes a count.
  EXPECT_EQ(one.account, "react");
  EXPECT_TRUE(one.secrets.empty());
  EXPECT_EQ(one.meta, (StringMap{{"packages", "react"}}));
  EXPECT_EQ(one.note, "Found 1 package.");
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].target, "/api.npmjs.org/downloads/point/last-week/react");
  // The download counts are public, so no authorization header may be sent.
  EXPECT_FALSE(fake().requests()[0].header("authorization"));

  const Connected two = connector.connect({{"packages", "react\n@scope/Name\t"}});
  EXPECT_EQ(two.account, "npm (2 packages)");
  EXPECT_EQ(two.meta, (StringMap{{"packages", "react,@scope/name"}}));
  EXPECT_EQ(two.note, "Found 2 packages.");
}

TEST_F(NpmTest, ConnectRefusesBadListsBeforeAnyRequest) {
  // Builds p0 to p20, 21 valid and distinct names, one over the limit.
  std::string twentyOne;
  for (int i = 0; i < 21; ++i) twentyOne += "p" + std::to_string(i) + ",";
  struct Case {
    std::string field;
    std::string message;
  };
  // Separators without a name count as an empty list. In "react, @scope/" the first name is fine,
  // yet it must not be probed, since the whole list is checked first. A name of 215 characters is
  // one too long; 214 is accepted below.
  const std::vector<Case> cases{
      {"", "Add at least one package name."},
      {" , ,\n", "Add at least one package name."},
      {twentyOne, "Track at most 20 packages in one source."},
      {"react, @scope/", "@scope/ is not a valid npm package name."},
      {".hidden", ".hidden is not a valid npm package name."},
      {"a/../b", "a/../b is not a valid npm package name."},
      {std::string(215, 'a'), std::string(215, 'a') + " is not a valid npm package name."},
  };
  for (const Case& c : cases) {
    expectError(thrownError([&] {
                  connector.connect({{"packages", c.field}});
                }),
                {.reply = {}, .kind = Kind::invalid, .message = c.message, .retryAfter = std::nullopt});
  }
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_TRUE(npm::isName(std::string(214, 'a')));
  // isName itself refuses capitals. "React" passes connect because the list is lower-cased before
  // the check.
  EXPECT_FALSE(npm::isName("React"));
}

TEST_F(NpmTest, ConnectStopsAtTheFirstNameTheProbeRefuses) {
  // A 404 is reported as invalid input, since the user typed a name npm does not have, while a 502
  // is the provider's failure. The seconds of the rate limit reply are passed on as retryAfter.
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"error", "not found"}}, 404), Kind::invalid,
       "npm does not know a public package called react.", std::nullopt},
      {FakeReply::text("oops", 502), Kind::provider, "npm answered 502.", std::nullopt},
      {FakeReply::rateLimited("30"), Kind::rateLimited, "npm is rate limiting requests.", 30.0},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, "/downloads/point/last-week/react", c.reply);
    expectError(thrownError([&] { connector.connect({{"packages", "react left-pad"}}); }), c);
    // react fails, so left-pad is never asked for.
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

// The comma-separated names saved at connect are the project list, and the name doubles as the
// external id.
TEST_F(NpmTest, ProjectsComeFromTheStoredNamesWithoutARequest) {
  FetchContext ctx = context();
  ctx.source.meta = {{"packages", "react,@scope/name"}};
  const auto projects = connector.listProjects(ctx);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[1].externalId, "@scope/name");
  EXPECT_EQ(projects[1].name, "@scope/name");
  EXPECT_EQ(projects[1].detail, "npm package");
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_EQ(connector.dashboardURL(project("@scope/name"), ctx.source),
            "https://www.npmjs.com/package/@scope/name");
  // A name that is not valid gets no address, so "../x" cannot lead to another page of the site.
  EXPECT_EQ(connector.dashboardURL(project("../x"), ctx.source), std::nullopt);
}

// The newest day with downloads is T-2: T is reported as 0 and T-1 is absent. Windows end there,
// so a day not counted yet does not show up as a fall to zero.
TEST_F(NpmTest, LongestRangeSizesOneRequestAndAnswersEndAtTheNewestCountedDay) {
  Json downloads = Json::array();
  for (int back = 2; back <= 20; ++back) downloads.push_back(downloadDay(-back, 40));
  downloads.push_back(downloadDay(0, 0));
  downloads.push_back(downloadDay(-2, 2));       // two elements of one day add up
  downloads.push_back(downloadDay(-400, 1000));  // outside the window
  downloads.push_back({{"downloads", 5}});       // no day
  // Two windows of 90 days ending at T-4 reach back to T-183, so this range still holds the window
  // and its previous one when counting lags four days. The shorter queries are answered from the
  // same reply.
  fake().reply("GET", kHost, rangePath(183), FakeReply::json({{"downloads", downloads}}));

  const std::vector<Query> queries{query("downloads", QueryKind::total, "90d"),
                                   query("downloads", QueryKind::total, "today"),
                                   query("downloads", QueryKind::total, "yesterday"),
                                   query("downloads", QueryKind::series, "7d"),
                                   query("stars", QueryKind::total),
                                   query("downloads", QueryKind::list)};
  const auto results = connector.fetch(project("react"), queries, context());
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].target, "/api.npmjs.org" + rangePath(183));

  // today and yesterday both give T-2: 40 + 2 = 42. dataDate names the day the figure really
  // belongs to.
  EXPECT_EQ(results.at(queries[1].key()).value, 42);
  EXPECT_EQ(results.at(queries[2].key()).value, 42);
  EXPECT_EQ(results.at(queries[1].key()).dataDate, utcCalendar().key(-2));
  const QueryResult& series = results.at(queries[3].key());
  EXPECT_EQ(series.status, "ok");
  // Seven days ending at T-2: 42 and six days of 40 make 282.
  EXPECT_EQ(series.value, 42 + 6 * 40);
  ASSERT_TRUE(series.series);
  EXPECT_EQ(series.series->size(), 7u);
  // T-3 to T-20 are eighteen days of 40, so the total is 42 + 720 = 762. The 1000 of T-400 and the
  // 5 without a day are not in it, and the previous 90 days come to 0.
  EXPECT_EQ(results.at(queries[0].key()).value, 42 + 18 * 40);
  EXPECT_EQ(results.at(queries[0].key()).previous, 0);
  for (const Query& unoffered : {queries[4], queries[5]}) {
    EXPECT_EQ(results.at(unoffered.key()).error, "This source does not offer that metric in this shape.");
    EXPECT_EQ(results.at(unoffered.key()).asOf, utcCalendar().at(0, 12));
  }
}

TEST_F(NpmTest, TodayAloneReachesFiveDaysBackAndScopedNamesKeepTheirSlash) {
  // With a one-day range, two windows ending at T-4 reach back to T-5. The slash of a scoped name
  // stays a plain slash in the path.
  fake().reply("GET", kHost, rangePath(5, "@scope/name"), FakeReply::json(Json::object()));
  const Query today = query("downloads", QueryKind::total, "today");
  const Query week = query("downloads", QueryKind::series, "today");
  const auto results = connector.fetch(project("@scope/name"), {today, week}, context());
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].path, rangePath(5, "@scope/name"));
  // No usable list: every day is 0 and the answers end yesterday.
  EXPECT_EQ(results.at(today.key()).status, "ok");
  EXPECT_EQ(results.at(today.key()).value, 0);
  EXPECT_EQ(results.at(today.key()).dataDate, utcCalendar().key(-1));
  // For the same zeros a total is "ok" with value 0, while a series is "empty".
  EXPECT_EQ(results.at(week.key()).status, "empty");
}

TEST_F(NpmTest, NothingToAskMakesNoRequestAndBadNamesFailTheFetch) {
  // An unknown metric and a kind that is not offered: both get an error answer, and with nothing
  // left to ask no request goes out.
  const std::vector<Query> queries{query("views", QueryKind::total), query("downloads", QueryKind::realtime)};
  const auto results = connector.fetch(project("react"), queries, context());
  EXPECT_EQ(results.size(), 2u);
  for (const Query& q : queries) EXPECT_EQ(results.at(q.key()).status, "error");
  EXPECT_TRUE(fake().requests().empty());

  // The project name is checked again at fetch, because it becomes part of the request path.
  expectError(thrownError([&] {
                connector.fetch(project("Bad Name"), {query("downloads", QueryKind::total)}, context());
              }),
              {.reply = {},
               .kind = Kind::invalid,
               .message = "Bad Name is not a valid npm package name.",
               .retryAfter = std::nullopt});
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(NpmTest, FailedAndHostileRepliesFailTheFetch) {
  // A missing downloads list is read as zeros, but one of the wrong type is not: "many" in place
  // of the list, or an object in place of a count, fails the fetch instead of passing as 0.
  const std::vector<ExpectedError> cases{
      {FakeReply::rateLimited("12"), Kind::rateLimited, "npm is rate limiting requests.", 12.0},
      {FakeReply::json({{"error", "nope"}}, 403), Kind::auth, "npm refused the credentials: nope",
       std::nullopt},
      {FakeReply::text("<html>", 200), Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
      {FakeReply::json({{"downloads", "many"}}), Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
      {FakeReply::json({{"downloads", {downloadDay(0, {{"n", 1}})}}}), Kind::provider,
       "The provider sent an unexpected reply.", std::nullopt},
  };
  const Query q = query("downloads", QueryKind::total, "today");
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, rangePath(5), c.reply);
    expectError(thrownError([&] { connector.fetch(project("react"), {q}, context()); }), c);
  }
}

TEST_F(NpmTest, NonFiniteAndHugeCountsNeverReachAnAnswer) {
  // Counts of one day are added up, and 1.7e308 twice exceeds the largest double, about 1.8e308,
  // which would give infinity. The string "inf" tries the same through number parsing.
  fake().reply(
      "GET", kHost, rangePath(5),
      FakeReply::json(
          {{"downloads", {downloadDay(0, "inf"), downloadDay(-1, 1.7e308), downloadDay(-1, 1.7e308)}}}));
  const Query q = query("downloads", QueryKind::total, "today");
  const QueryResult result = connector.fetch(project("react"), {q}, context()).at(q.key());
  // The value must be present as well as finite; ASSERT guards the dereference that follows.
  ASSERT_TRUE(result.value);
  EXPECT_TRUE(std::isfinite(*result.value));
}

}  // namespace morvi::npm_test
