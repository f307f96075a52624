#include "connectors/ai/bucket_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/shared/bearer_auth.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi::bucket_pages_test {

using test::FakeProvider;
using test::FakeReply;

constexpr const char* kHost = "api.openai.com";
constexpr const char* kPath = "/v1/organization/costs";
const std::string kUrl = std::string("https://") + kHost + kPath;

Json page(std::vector<int> items, Json more = false, Json next = nullptr) {
  Json data = Json::array();
  for (int item : items) data.push_back({{"n", item}});
  Json body = {{"data", data}, {"has_more", more}};
  if (!next.is_null()) body["next_page"] = next;
  return body;
}

std::vector<int> numbers(const std::vector<Json>& items) {
  std::vector<int> out;
  for (const auto& item : items) out.push_back(item.at("n").get<int>());
  return out;
}

Json errorBody(const std::string& message) {
  return {{"error", {{"message", message}}}};
}

class BucketPagesTest : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  FakeProvider& fake() { return FakeProvider::shared(); }
  void queue(FakeReply reply) { fake().reply("GET", kHost, kPath, std::move(reply)); }
  std::vector<Json> read(int maxPages = 8, QueryItems query = {{"a", "1"}, {"b", "2"}}) {
    return bucketPages("OpenAI", kUrl, bearerAuth("sk-admin-x"), query, maxPages);
  }
};

TEST_F(BucketPagesTest, FollowsPagesWithTheCallersItemsAndTheLatestPage) {
  queue(FakeReply::json(page({1, 2}, true, "X")));
  queue(FakeReply::json(page({3}, true, "Y")));
  queue(FakeReply::json(page({4}, false, "Z")));
  EXPECT_EQ(numbers(read()), (std::vector<int>{1, 2, 3, 4}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, "a=1&b=2");
  EXPECT_EQ(sent[1].query, "a=1&b=2&page=X");
  EXPECT_EQ(sent[2].query, "a=1&b=2&page=Y");
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-admin-x");
    EXPECT_EQ(request.body, "");
  }
}

TEST_F(BucketPagesTest, StopsWhenThereIsNoUsableNextPage) {
  struct Case {
    const char* name;
    Json first;
  };
  for (const Case& c : std::vector<Case>{{"next_page missing", page({1}, true)},
                                         {"next_page empty", page({1}, true, "")},
                                         {"next_page a number", page({1}, true, 2)},
                                         {"has_more false", page({1}, false, "X")},
                                         {"has_more not a boolean", page({1}, "true", "X")}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    queue(FakeReply::json(c.first));
    queue(FakeReply::json(page({2})));
    EXPECT_EQ(numbers(read()), (std::vector<int>{1}));
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

TEST_F(BucketPagesTest, MaxPagesBoundsTheRequests) {
  EXPECT_TRUE(read(0).empty());
  EXPECT_TRUE(fake().requests().empty());

  fake().replyEachPage("GET", kHost, kPath, [](int answered) {
    return FakeReply::json(page({7}, true, "page" + std::to_string(answered + 2)));
  });
  EXPECT_EQ(numbers(read(1)), (std::vector<int>{7}));
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(read(8).size(), 8u);
  EXPECT_EQ(fake().requests().size(), 9u);
}

TEST_F(BucketPagesTest, APageWithoutDataAddsNothingButPagingGoesOn) {
  queue(FakeReply::json({{"has_more", true}, {"next_page", "X"}}));
  queue(FakeReply::json(page({5})));
  EXPECT_EQ(numbers(read()), (std::vector<int>{5}));
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(BucketPagesTest, AFailedPageDropsEverythingRead) {
  queue(FakeReply::json(page({1}, true, "X")));
  queue(FakeReply::json(page({2}, true, "Y")));
  queue(FakeReply::rateLimited("30"));
  const MorviError error = test::thrownError([&] { read(); });
  EXPECT_EQ(error.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(error.message(), "OpenAI is rate limiting requests.");
  EXPECT_EQ(error.retryAfter(), 30);
}

TEST_F(BucketPagesTest, FailuresMapAsHttpCallDoes) {
  using Kind = MorviError::Kind;
  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {FakeReply::json(errorBody("Monthly QUOTA reached"), 403), Kind::rateLimited,
            "OpenAI is rate limiting requests."},
           {FakeReply::json(errorBody("rate_limit_exceeded"), 400), Kind::rateLimited,
            "OpenAI is rate limiting requests."},
           {FakeReply::json(errorBody("quota"), 401), Kind::auth, "OpenAI refused the credentials: quota"},
           {FakeReply::json(errorBody("quota"), 400), Kind::provider, "OpenAI answered 400: quota"},
           {FakeReply::json(errorBody("Invalid key"), 403), Kind::auth,
            "OpenAI refused the credentials: Invalid key"},
           {FakeReply::text("", 401), Kind::auth, "OpenAI refused the credentials."},
           {FakeReply::text("", 500), Kind::provider, "OpenAI answered 500."},
           {FakeReply::text("<html>", 200), Kind::provider, "The provider sent a reply that is not JSON."},
           {FakeReply::json(Json::array({page({1})}), 200), Kind::provider,
            "The provider sent an unexpected reply."},
           // A "data" that is there but not a list of objects would read as days without usage.
           {FakeReply::json({{"data", "nope"}, {"has_more", false}}), Kind::provider,
            "The provider sent an unexpected reply."},
           {FakeReply::json({{"data", nullptr}}), Kind::provider, "The provider sent an unexpected reply."},
           {FakeReply::json({{"data", Json::array({Json{{"n", 1}}, 2})}}), Kind::provider,
            "The provider sent an unexpected reply."},
           // Nested past any copy's stack: refused before it is read.
           {FakeReply::text("{\"data\":[" + std::string(100000, '[') + std::string(100000, ']') + "]}", 200),
            Kind::provider, "The provider sent an unexpected reply."},
           {FakeReply::connectionLost(), Kind::network, "No connection to api.openai.com."},
       }) {
    SCOPED_TRACE(c.message);
    fake().reset();
    queue(c.reply);
    const MorviError error = test::thrownError([&] { read(); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace morvi::bucket_pages_test
