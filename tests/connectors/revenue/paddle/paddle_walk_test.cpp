#include <gtest/gtest.h>

#include "connectors/revenue/paddle/paddle_fixture.h"
#include "core/support/json_access.h"

namespace morvi::paddle_test {

using namespace morvi::test;

class PaddleWalkTest : public PaddleTest {
 protected:
  // Walks "/customers" and returns the walk's answer; `ids` gets the ids of every record handed over.
  ListingStop walk(int maxPages, std::vector<std::string>& ids, bool keepGoing = true) {
    return paddle::walk("/customers", kPaddleBase, kPaddleLiveKey, {{"status", "active"}, {"per_page", "2"}},
                        maxPages, [&](const auto& records) {
                          for (const Json& record : records)
                            ids.push_back(JsonAccess::string(record, "id").value_or("?"));
                          return keepGoing;
                        });
  }

  static Json records(std::vector<std::string> ids) {
    Json list = Json::array();
    for (auto& id : ids) list.push_back({{"id", id}});
    return list;
  }
};

TEST_F(PaddleWalkTest, FollowsTheCursorOfTheNextAddress) {
  fake().reply("GET", kPaddleHost, "/customers",
               page(records({"a", "b"}), "https://api.paddle.com/customers?per_page=2&after=ctm%2F01"));
  fake().reply("GET", kPaddleHost, "/customers",
               page(records({"c", "d"}), "https://api.paddle.com/customers?x=1"));
  fake().reply("GET", kPaddleHost, "/customers",
               page(records({"e"}), "https://api.paddle.com/customers?after=z", false));
  std::vector<std::string> ids;
  EXPECT_EQ(walk(10, ids), ListingStop::whole);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, "status=active&per_page=2");
  EXPECT_EQ(sent[1].query, "status=active&per_page=2&after=ctm%2F01");
  EXPECT_EQ(sent[2].query, "status=active&per_page=2&after=d");
  EXPECT_EQ(sent[2].path, "/customers");
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kPaddleLiveKey);
}

TEST_F(PaddleWalkTest, StopsWhereThePagesSay) {
  const std::string next = "https://api.paddle.com/customers?after=x";
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    int maxPages;
    bool keepGoing;
    ListingStop stop;
    size_t requests;
  };
  const std::vector<Case> cases{
      {"cap of 0 counts as 1", {page(records({"a"}), next)}, 0, true, ListingStop::cap, 1},
      {"cap reached", {page(records({"a"}), next), page(records({"b"}), next)}, 2, true, ListingStop::cap, 2},
      {"empty page", {page(Json::array(), next)}, 5, true, ListingStop::whole, 1},
      {"no meta", {FakeReply::json({{"data", records({"a"})}})}, 5, true, ListingStop::whole, 1},
      {"no pagination",
       {FakeReply::json({{"data", records({"a"})}, {"meta", Json::object()}})},
       5,
       true,
       ListingStop::whole,
       1},
      {"has_more not true", {page(records({"a"}), next, false)}, 5, true, ListingStop::whole, 1},
      {"no next",
       {FakeReply::json({{"data", records({"a"})}, {"meta", {{"pagination", {{"has_more", true}}}}}})},
       5,
       true,
       ListingStop::lost,
       1},
      {"next without after, last id not text",
       {page(Json::array({{{"id", 7}}}), "https://api.paddle.com/customers?per_page=2")},
       5,
       true,
       ListingStop::lost,
       1},
      {"handler stops", {page(records({"a"}), next)}, 5, false, ListingStop::whole, 1},
      {"a number among the records",
       {page(Json::array({{{"id", "a"}}, 3}), next)},
       5,
       true,
       ListingStop::whole,
       1},
  };
  for (const Case& c : cases) {
    fake().reset();
    for (const FakeReply& reply : c.replies) fake().reply("GET", kPaddleHost, "/customers", reply);
    std::vector<std::string> ids;
    EXPECT_EQ(walk(c.maxPages, ids, c.keepGoing), c.stop) << c.name;
    EXPECT_EQ(fake().requests().size(), c.requests) << c.name;
  }
}

TEST_F(PaddleWalkTest, AFailedPageEndsTheWalkAfterEarlierPagesWereHandled) {
  fake().reply("GET", kPaddleHost, "/customers", page(records({"a"}), nextAddress("/customers", 0)));
  fake().reply("GET", kPaddleHost, "/customers", page(records({"b"}), nextAddress("/customers", 1)));
  fake().reply("GET", kPaddleHost, "/customers",
               FakeReply::json({{"error", {{"code", "forbidden"}, {"detail", "no"}}}}, 401));
  std::vector<std::string> ids;
  expectError(thrownError([&] { walk(10, ids); }),
              {{}, MorviError::Kind::auth, "Paddle refused the credentials: no", std::nullopt});
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

  const std::vector<ExpectedError> cases{
      {FakeReply::rateLimited("12"), MorviError::Kind::rateLimited, "Paddle is rate limiting requests.", 12},
      {FakeReply::json({}, 500), MorviError::Kind::provider, "Paddle answered 500.", std::nullopt},
      // https://developer.paddle.com/errors/shared/forbidden
      {FakeReply::json({{"error",
                         {{"type", "request_error"},
                          {"code", "forbidden"},
                          {"detail", "You aren't permitted to perform this request."},
                          {"documentation_url", "https://developer.paddle.com/errors/shared/forbidden"}}},
                        {"meta", {{"request_id", "b6752f6a-acbf-445c-8eb5-2cbb80b7a8e5"}}}},
                       403),
       MorviError::Kind::auth,
       "Paddle refused the credentials: You aren't permitted to perform this request.", std::nullopt},
      {FakeReply::text("<html>"), MorviError::Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json(Json::array()), MorviError::Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
      {FakeReply::connectionLost(), MorviError::Kind::network, "No connection to api.paddle.com.",
       std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("GET", kPaddleHost, "/customers", c.reply);
    expectError(thrownError([&] { walk(10, ids); }), c);
  }
}

}  // namespace morvi::paddle_test
