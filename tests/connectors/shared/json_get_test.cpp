#include "connectors/shared/json_get.h"

#include <gtest/gtest.h>

#include "connectors/shared/bearer_auth.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi::json_get_test {

using test::FakeProvider;
using test::FakeReply;

class JsonGetTest : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static FakeProvider& fake() { return FakeProvider::shared(); }
};

// Replies trimmed from the examples of https://docs.github.com/en/rest/users/users#get-the-authenticated-user
// and https://docs.github.com/en/rest/repos/repos#list-repositories-for-the-authenticated-user
const Json kUser = {{"login", "octocat"}, {"id", 1}, {"type", "User"}};
const Json kRepos =
    Json::array({{{"id", 1296269}, {"name", "Hello-World"}, {"full_name", "octocat/Hello-World"}}});

TEST_F(JsonGetTest, SendsTheHeadersAndQueryAndReadsTheReplysShape) {
  fake().reply("GET", "api.github.com", "/user", FakeReply::json(kUser));
  fake().reply("GET", "api.github.com", "/user/repos", FakeReply::json(kRepos));

  EXPECT_EQ(getJsonObject(
                {.service = "GitHub", .url = "https://api.github.com/user", .headers = bearerAuth("ghp_1")}),
            kUser);
  EXPECT_EQ(getJsonArray({.service = "GitHub",
                          .url = "https://api.github.com/user/repos",
                          .headers = bearerAuth("ghp_1"),
                          .query = {{"per_page", "100"}, {"sort", "pushed at"}}}),
            kRepos);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ghp_1");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer ghp_1");
  EXPECT_EQ(sent[1].query, "per_page=100&sort=pushed%20at");
}

TEST_F(JsonGetTest, AReplyOfTheWrongShapeOrStatusFails) {
  struct Case {
    FakeReply reply;
    bool wantArray;
    MorviError::Kind kind;
  };
  const std::vector<Case> cases = {
      {FakeReply::json(kRepos), false, MorviError::Kind::provider},
      {FakeReply::json(kUser), true, MorviError::Kind::provider},
      {FakeReply::text("<html>"), false, MorviError::Kind::provider},
      // https://docs.github.com/en/rest/overview/troubleshooting-the-rest-api (401 example)
      {FakeReply::json({{"message", "Bad credentials"}}, 401), true, MorviError::Kind::auth},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", "api.github.com", "/user", c.reply);
    const JsonGet get{.service = "GitHub", .url = "https://api.github.com/user"};
    const MorviError error =
        test::thrownError([&] { c.wantArray ? (void)getJsonArray(get) : (void)getJsonObject(get); });
    EXPECT_EQ(error.kind(), c.kind) << c.reply.body;
  }
}

}  // namespace morvi::json_get_test
