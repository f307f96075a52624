#include "connectors/shared/refused_request.h"

#include <gtest/gtest.h>

#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi::refused_request_test {

using test::FakeProvider;
using test::FakeReply;
using Kind = MorviError::Kind;

class RefusedRequestTest : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static FakeProvider& fake() { return FakeProvider::shared(); }

  static HTTPResponse call() { return callRefusable("GitHub", {.url = "https://api.github.com/user/repos"}); }
};

// Error bodies from https://docs.github.com/en/rest/overview/troubleshooting-the-rest-api and
// https://docs.github.com/en/rest/using-the-rest-api/rate-limits-for-the-rest-api
TEST_F(RefusedRequestTest, OnlyARefusalOfTheRequestItselfStaysWithIt) {
  const struct {
    FakeReply reply;
    bool alone;
    Kind kind;
    std::string message;
  } cases[] = {
      {FakeReply::json({{"message", "Problems parsing JSON"}}, 400), true, Kind::provider,
       "GitHub answered 400: Problems parsing JSON"},
      {FakeReply::json({{"message", "Not Found"}}, 404), true, Kind::provider,
       "GitHub answered 404: Not Found"},
      {FakeReply::json({{"message", "Validation Failed"}}, 422), true, Kind::provider,
       "GitHub answered 422: Validation Failed"},
      {FakeReply::json({{"message", "Bad credentials"}}, 401), false, Kind::auth,
       "GitHub refused the credentials: Bad credentials"},
      {FakeReply::json({{"message", "Resource not accessible by integration"}}, 403), false, Kind::auth,
       "GitHub refused the credentials: Resource not accessible by integration"},
      {FakeReply::json({{"message", "API rate limit exceeded for user ID 1."}}, 429), false,
       Kind::rateLimited, "GitHub is rate limiting requests."},
      {FakeReply::json({{"message", "Payment required"}}, 402), false, Kind::provider,
       "GitHub answered 402: Payment required"},
      {FakeReply::text("", 408), false, Kind::provider, "GitHub answered 408."},
      {FakeReply::text("", 502), false, Kind::provider, "GitHub answered 502."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", "api.github.com", "/user/repos", c.reply);
    bool alone = false;
    const MorviError error = test::thrownError([&] {
      try {
        call();
      } catch (const RefusedRequest&) {
        alone = true;
        throw;
      }
    });
    EXPECT_EQ(alone, c.alone);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
  }
  fake().reply("GET", "api.github.com", "/user/repos", FakeReply::json(Json::array()));
  EXPECT_EQ(call().status, 200);
}

TEST_F(RefusedRequestTest, ARefusalFailsItsOwnQueriesAndOtherFailuresPass) {
  const Query views{.metric = "views", .kind = QueryKind::total, .range = "7d"};
  const Query pages{.metric = "views", .kind = QueryKind::list, .range = "7d", .dimension = "pages"};
  const Query other{.metric = "users", .kind = QueryKind::total, .range = "7d"};
  const RefusedRequest refusal(MorviError(Kind::provider, "GitHub answered 404: Not Found"));
  const QueryResult failed = QueryResult::failed("GitHub answered 404: Not Found", MetricUnit::count, 60);
  const QueryResult kept{.status = "ok", .value = 3, .asOf = 60};

  std::map<std::string, QueryResult> results{{other.key(), kept}};
  answerUnlessRefused(std::vector<Query>{views, pages}, results, 60, [&] {
    results[views.key()] = kept;
    throw refusal;
  });
  EXPECT_EQ(results, (std::map<std::string, QueryResult>{
                         {views.key(), failed}, {pages.key(), failed}, {other.key(), kept}}));
  EXPECT_EQ(resultUnlessRefused([&]() -> QueryResult { throw refusal; }, 60), failed);
  EXPECT_EQ(resultUnlessRefused([&] { return kept; }, 60), kept);

  const MorviError limited(Kind::rateLimited, "GitHub is rate limiting requests.", 30);
  const MorviError unreadable(Kind::provider, "The provider sent a reply that is not JSON.");
  for (const MorviError& error : {limited, unreadable}) {
    std::map<std::string, QueryResult> untouched;
    const MorviError passed = test::thrownError(
        [&] { answerUnlessRefused(std::vector<const Query*>{&views}, untouched, 60, [&] { throw error; }); });
    EXPECT_EQ(passed.message(), error.message());
    EXPECT_TRUE(untouched.empty());
    EXPECT_EQ(
        test::thrownError([&] { resultUnlessRefused([&]() -> QueryResult { throw error; }, 60); }).kind(),
        error.kind());
  }
}

}  // namespace morvi::refused_request_test
