/*
 * Tests the two steps of setting up a GitHub source through the connector. connect trims the
 * token, judges its form and scopes, asks /user for the account name and returns the secret to
 * keep; listProjects then uses the stored token to read the first page of repositories and turns
 * each into a project. Replies are faked, and the requests, the results and the error messages are
 * compared.
 */
#include <gtest/gtest.h>

#include "connectors/launch/github/github_fixture.h"

namespace morvi::github_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(GitHubTest, ConnectChecksTheTokenFormAndScopes) {
  // A token of 40 lower-case hex digits is accepted as a classic one although it has no prefix; 40
  // capital letters are refused further down.
  const std::string lowerHex(40, 'a');
  struct Case {
    std::string token;
    std::string scopes;   // "-": no header
    std::string outcome;  // the note, or the error message
  };
  // The prefix decides the note: ghu_abc counts as fine-grained even with a scopes header. For
  // ghp_ tokens the scopes are split at commas, with or without a space, and the one that goes too
  // far is named: workflow and not repo, admin:org and not read:org.
  const std::vector<Case> cases{
      {"github_pat_abc\n", "-", "Fine-grained token."},
      {"gho_abc", "-", "Fine-grained token."},
      {"ghu_abc", "repo", "Fine-grained token."},
      {lowerHex, "public_repo", "Classic token. A fine-grained token with read-only permissions is safer."},
      {"ghp_abc", "repo, workflow",
       "This token carries the workflow scope, far more than reading numbers needs. "
       "Create a fine-grained token with read-only permissions instead."},
      {"ghp_abc", "read:org,admin:org",
       "This token carries the admin:org scope, far more than reading numbers "
       "needs. Create a fine-grained token with read-only permissions instead."},
      {std::string(40, 'A'), "-",
       "That does not look like a personal access token. Fine-grained tokens start with "
       "github_pat_, classic ones with ghp_."},
      {" \n", "-", "Paste a GitHub personal access token."},
  };
  for (const Case& c : cases) {
    fake().reset();
    FakeReply user = FakeReply::json({{"login", "octo"}});
    if (c.scopes != "-") user.headers["X-OAuth-Scopes"] = c.scopes;
    reply("/user", user);
    // One table covers both endings: outcome is compared with the note if connect returns and with
    // the error message if it throws.
    try {
      const Connected connected = connector.connect({{"token", c.token}});
      EXPECT_EQ(connected.note, c.outcome);
      EXPECT_EQ(connected.account, "octo");
      // The token is kept without the white space around it, so "github_pat_abc\n" is stored
      // without its line break.
      EXPECT_EQ(connected.secrets.at("token"), std::string(WhiteSpace::trim(c.token)));
      EXPECT_EQ(fake().requests().at(0).target, "/api.github.com/user");
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), Kind::invalid);
      EXPECT_EQ(error.message(), c.outcome);
    }
  }
  fake().reset();
  reply("/user", FakeReply::json(Json::object()));
  // A reply without a login does not stop the connection; the account is then simply called
  // "GitHub".
  EXPECT_EQ(connector.connect({{"token", "ghp_x"}}).account, "GitHub");
  fake().reset();
  reply("/user", FakeReply::json({{"message", "Bad credentials"}}, 401));
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", "ghp_x"}});
            }).message(),
            "GitHub refused the token: Bad credentials");
}

TEST_F(GitHubTest, RepositoryListReadsTheFirstPageWithCheckedCounts) {
  // Each entry tries one rule: singular and plural, a private repository without stars, a count
  // sent as text with a fraction, a count too large to show, a thousands separator, and an entry
  // without full_name, which is dropped and leaves five projects.
  reply("/user/repos", FakeReply::json(Json::array({
                           {{"full_name", "octo/one"},
                            {"private", false},
                            {"stargazers_count", 1},
                            {"owner", {{"avatar_url", "https://avatars.test/o.png"}}}},
                           {{"full_name", "octo/two"},
                            {"private", true},
                            {"stargazers_count", 0},
                            {"owner", {{"avatar_url", "http://avatars.test/o.png"}}}},
                           {{"full_name", "octo/three"}, {"private", true}, {"stargazers_count", "12.9"}},
                           {{"full_name", "octo/huge"}, {"stargazers_count", 1e300}},
                           {{"full_name", "octo/popular"}, {"stargazers_count", 48213}},
                           {{"name", "no-full-name"}},
                       })));
  const Listing listing = listed(connector, context());
  const auto& projects = listing.projects;
  EXPECT_TRUE(listing.cutNotes.empty());
  EXPECT_EQ(
      fake().requests().at(0).target,
      "/api.github.com/user/repos?sort=pushed&direction=desc&per_page=100&affiliation=owner%2Ccollaborator%"
      "2Corganization_member");
  ASSERT_EQ(projects.size(), 5u);
  EXPECT_EQ(projects[0].externalId, "octo/one");
  EXPECT_EQ(projects[0].detail, "1 star");
  EXPECT_EQ(projects[0].meta, (StringMap{{"iconUrl", "https://avatars.test/o.png"}}));
  EXPECT_EQ(projects[1].detail, "Private");
  // The icon address of the second entry starts with http and not https, so no iconUrl is stored.
  EXPECT_TRUE(projects[1].meta.empty());
  // The text "12.9" is read as a number and cut to 12, not rounded to 13.
  EXPECT_EQ(projects[2].detail, "Private, 12 stars");
  // 1e300 is no usable count, and the entry does not say it is private, so the detail stays empty
  // while the repository is still listed.
  EXPECT_EQ(projects[3].detail, "");
  EXPECT_EQ(projects[4].detail, "48,213 stars");

  fake().reset();
  reply("/user/repos", FakeReply::json({{"message", "x"}}));
  // JSON of the wrong shape, an object in place of the array, gives an empty list, whereas a reply
  // that is not JSON at all throws.
  EXPECT_TRUE(connector.listProjects(context()).empty());
  fake().reset();
  reply("/user/repos", FakeReply::text("<html>"));
  EXPECT_EQ(thrownError([&] { connector.listProjects(context()); }).message(),
            "The provider sent a reply that is not JSON.");
  // Works on a copy of the context without secrets; a missing token gets a message of its own.
  FetchContext noToken = context();
  noToken.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.listProjects(noToken); }).message(), "The GitHub token is missing.");
  EXPECT_EQ(connector.dashboardURL(project("octo/one"), {}), "https://github.com/octo/one");
}

TEST_F(GitHubTest, ARepositoryListWithANextPageSaysItShowsTheFirstOnly) {
  // The "link" header of GitHub's published pagination example
  // (https://docs.github.com/en/rest/using-the-rest-api/using-pagination-in-the-rest-api), on the
  // repository list.
  FakeReply page = FakeReply::json(Json::array({{{"full_name", "octo/one"}}, {{"full_name", "octo/two"}}}));
  // Only the "next" link shows that repositories are left over. The connector does not follow it
  // but adds a note.
  page.headers["Link"] =
      "<https://api.github.com/user/repos?per_page=100&page=2>; rel=\"next\", "
      "<https://api.github.com/user/repos?per_page=100&page=5>; rel=\"last\"";
  reply("/user/repos", page);
  const Listing listing = listed(connector, context());
  EXPECT_EQ(listing.projects.size(), 2u);
  // The 2 is the number of repositories listed, not the page size of 100.
  EXPECT_EQ(listing.cutNotes, std::vector<std::string>{"Shows the first 2 repositories; there are more."});

  // The last page names a previous page and the first, never a next one.
  fake().reset();
  page.headers["Link"] =
      "<https://api.github.com/user/repos?per_page=100&page=4>; rel=\"prev\", "
      "<https://api.github.com/user/repos?per_page=100&page=1>; rel=\"first\"";
  // The same two repositories again, so only the changed header can make the note go away.
  reply("/user/repos", page);
  EXPECT_TRUE(listed(connector, context()).cutNotes.empty());
}
}  // namespace morvi::github_test
