/*
 * Checks the Product Hunt connector, which talks to a single GraphQL endpoint, so the tests tell
 * requests apart by their body and their order. Connecting asks for the viewer first and the
 * listed posts second, listing merges the viewer's own posts with the listed ones, and a fetch
 * asks for the figures of one post. Replies must be queued in that same order. The expected query
 * texts are written out in full, so a change to the selected fields or to the spacing of a query
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/launch/producthunt/producthunt_api.h"
#include "connectors/launch/producthunt/producthunt_connector.h"
#include "support/connector_test.h"

namespace morvi::producthunt_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.producthunt.com";
constexpr const char* kPath = "/v2/api/graphql";
constexpr const char* kToken = "ph-secret-token";
// Must match the connector's selection character by character, since whole query strings are
// compared.
constexpr const char* kPostSelection = "id name slug tagline votesCount thumbnail { url }";

// The helpers come in two groups: answer(), user() and post() build replies, postsQuery() and
// sentQueries() describe what should have been sent and what was.
class ProductHuntTest : public ConnectorTest {
 protected:
  ProductHuntTest() : ConnectorTest("src_ph", Provider::producthunt, {{"token", kToken}}, "prj_ph") {}

  // Wraps the data in the envelope of a GraphQL success. Tests of failed replies go to the fake
  // directly, because they need another envelope or status.
  static void answer(const Json& data) {
    fake().reply("POST", kHost, kPath, FakeReply::json({{"data", data}}));
  }
  static Json user(const Json& fields) { return {{"viewer", {{"user", fields}}}}; }
  // The id is any JSON value because replies may carry it as a string or a number, and listing has
  // to cope with both.
  static Json post(const Json& id, const std::string& slug) {
    return {{"id", id},
            {"name", "Post " + slug},
            {"slug", slug},
            {"tagline", "Tag"},
            {"thumbnail", {{"url", "https://ph-files.test/" + slug + ".png"}}}};
  }
  // Asks for many posts in one query by giving each an alias made from its index: p0, p1 and so
  // on. The reply uses the same aliases, which is how an answer is matched to its slug.
  static std::string postsQuery(const std::vector<std::string>& slugs) {
    std::string fields;
    for (size_t i = 0; i < slugs.size(); ++i) {
      fields += (i ? " " : "") + ("p" + std::to_string(i)) + ": post(slug: \"" + slugs[i] + "\") { " +
                kPostSelection + " }";
    }
    return "query { " + fields + " }";
  }
  static std::vector<Json> sentQueries() {
    std::vector<Json> bodies;
    for (const auto& request : fake().requests()) bodies.push_back(request.json());
    return bodies;
  }

  ProductHuntConnector connector;
};

// The token is trimmed. "posts/My-Launch?ref=abc" loses its path prefix and query and is
// lower-cased to my-launch, which makes the second entry a duplicate, so two posts remain.
TEST_F(ProductHuntTest, ConnectNormalisesSlugsAndAsksForEveryPostAtOnce) {
  answer(user({{"id", "1"}, {"name", "Ada"}, {"username", "ada"}}));
  answer({{"p0", post("10", "my-launch")}, {"p1", post("11", "other")}});
  const Connected connected = connector.connect(
      {{"token", "  ph-secret-token\n"}, {"slugs", "posts/My-Launch?ref=abc, my-launch other"}});
  EXPECT_EQ(connected.account, "Ada");
  EXPECT_EQ(connected.secrets, (StringMap{{"token", kToken}}));
  EXPECT_EQ(connected.meta, (StringMap{{"slugs", "my-launch,other"}}));
  EXPECT_EQ(connected.note, "Reads your launches and 2 listed posts.");

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  // The header carries the trimmed token; a line break left in it would not be a valid header
  // value.
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent[0].header("accept"), "application/json");
  EXPECT_EQ(sent[0].json(), (Json{{"query", "query { viewer { user { id name username } } }"},
                                  {"variables", Json::object()}}));
  EXPECT_EQ(sent[1].json(),
            (Json{{"query", postsQuery({"my-launch", "other"})}, {"variables", Json::object()}}));
}

TEST_F(ProductHuntTest, ConnectNotesAndAccounts) {
  struct Case {
    Json viewerData;
    std::string slugs;
    std::string account;
    std::string note;
  };
  // The account is the user's name, then the username, then the plain service name. A viewer
  // without a user still connects when posts are listed, and the note then leaves out "your
  // launches".
  const std::vector<Case> cases{
      {user({{"username", "ada"}}), "one", "ada", "Reads your launches and 1 listed post."},
      {user({{"id", "1"}}), "", "Product Hunt", "Reads your launches."},
      {Json::object(), "one", "Product Hunt", "Reads the listed posts."},
  };
  for (const Case& c : cases) {
    fake().reset();
    answer(c.viewerData);
    // Not needed by the case with no slugs, which stops after the viewer query; the reset at the
    // top of the loop clears it.
    answer({{"p0", post("5", "one")}});
    const Connected connected = connector.connect({{"token", "t"}, {"slugs", c.slugs}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
  }
  // A user query that fails with a GraphQL error counts as a token without a user.
  fake().reset();
  // GraphQL reports errors in the body of a successful HTTP reply, so the status alone does not
  // show this failure.
  fake().reply("POST", kHost, kPath, FakeReply::json({{"errors", {{{"message", "no viewer"}}}}}));
  answer({{"p0", post("5", "one")}});
  EXPECT_EQ(connector.connect({{"token", "t"}, {"slugs", "one"}}).note, "Reads the listed posts.");
}

TEST_F(ProductHuntTest, ConnectRefusals) {
  // Two lists of 21 entries: one entirely valid, the other with a bad slug in third place.
  std::string twentyOne, thirdBad;
  for (int i = 0; i < 21; ++i) {
    twentyOne += "s" + std::to_string(i) + " ";
    thirdBad += (i == 2 ? std::string("bad.slug") : "s" + std::to_string(i)) + " ";
  }
  struct Case {
    StringMap fields;
    std::string message;
  };
  // The list of 21 with a bad third entry is refused for that slug and not for its length, so
  // slugs are checked as they are gathered, before the limit is met. A slug with a quote and
  // brackets would close the string it is placed in and change the query, which is why it has to
  // be refused.
  const std::vector<Case> cases{
      {{{"token", " \n "}}, "Paste a Product Hunt developer token."},
      {{{"slugs", "one"}}, "Paste a Product Hunt developer token."},
      {{{"token", "t"}, {"slugs", twentyOne}}, "List at most 20 posts."},
      {{{"token", "t"}, {"slugs", thirdBad}}, "bad.slug is not a Product Hunt post slug."},
      {{{"token", "t"}, {"slugs", "-dash"}}, "-dash is not a Product Hunt post slug."},
      {{{"token", "t"}, {"slugs", "a\"){x}"}}, "a\"){x} is not a Product Hunt post slug."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  // None of these inputs may cost a request, not even the viewer query.
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_TRUE(producthunt::isSlug("a"));
  // One leading character and up to 120 more are allowed, 121 in all. The first may not be an
  // underscore or a dash.
  EXPECT_TRUE(producthunt::isSlug("a" + std::string(120, 'b')));
  EXPECT_FALSE(producthunt::isSlug("a" + std::string(121, 'b')));
  EXPECT_FALSE(producthunt::isSlug("_a"));

  // Without slugs and without a user there is nothing to read, so connecting fails. With slugs the
  // same viewer reply is accepted.
  answer(Json::object());
  EXPECT_EQ(
      thrownError([&] {
        connector.connect({{"token", "t"}});
      }).message(),
      "This token is not tied to a Product Hunt account, so your launches cannot be found. Use the developer "
      "token, or list post slugs.");
  fake().reset();
  answer(user({{"name", "Ada"}}));
  // A null alias means the post does not exist. p1 stands for the second slug, so the message
  // names "two".
  answer({{"p0", post("1", "one")}, {"p1", nullptr}});
  EXPECT_EQ(thrownError([&] {
              connector.connect({{"token", "t"}, {"slugs", "one two"}});
            }).message(),
            "Product Hunt has no post with the slug two.");
}

TEST_F(ProductHuntTest, RequestFailuresKeepTheTokenOutOfMessages) {
  // The reason comes from "error" or "message", whichever the reply has, and is cut to 160
  // characters, so 200 times x becomes 160. Several reasons are joined with "; ". The wait after a
  // 429 is read from X-Rate-Limit-Reset. A null post and a reply without data both mean that the
  // post is gone.
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"errors", {{{"error", "invalid_token"}}}}}, 401), Kind::auth,
       "Product Hunt refused the token: invalid_token", std::nullopt},
      {FakeReply::text("", 403), Kind::auth, "Product Hunt refused the token.", std::nullopt},
      {{.status = 429, .body = "{}", .headers = {{"X-Rate-Limit-Reset", "90"}}},
       Kind::rateLimited,
       "Product Hunt is rate limiting requests.",
       90.0},
      {FakeReply::text("bad gateway", 502), Kind::provider, "Product Hunt answered 502.", std::nullopt},
      {FakeReply::json({{"errors", {{{"message", std::string(200, 'x')}}}}}), Kind::provider,
       "Product Hunt answered " + std::string(160, 'x') + ".", std::nullopt},
      // Every reason of a refused query, as GraphQL lists them.
      {FakeReply::json({{"errors",
                         {{{"message", "Field 'reviewsCount' doesn't exist on type 'Post'"},
                           {"extensions", {{"code", "undefinedField"}, {"typeName", "Post"}}}},
                          {{"message", "Field 'dailyRank' doesn't exist on type 'Post'"},
                           {"extensions", {{"code", "undefinedField"}, {"typeName", "Post"}}}}}}}),
       Kind::provider,
       "Product Hunt answered Field 'reviewsCount' doesn't exist on type 'Post'; Field 'dailyRank' doesn't "
       "exist on type 'Post'.",
       std::nullopt},
      {FakeReply::text("not json"), Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
      {FakeReply::json({{"data", {{"post", nullptr}}}}), Kind::provider,
       "Product Hunt no longer has this post.", std::nullopt},
      {FakeReply::json(Json::object()), Kind::provider, "Product Hunt no longer has this post.",
       std::nullopt},
  };
  const Query votes = query("votes", QueryKind::total);
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("POST", kHost, kPath, c.reply);
    const MorviError error = thrownError([&] { connector.fetch(project("42"), {votes}, context()); });
    expectError(error, c);
    // Checked for each failure, since part of the message is text taken from the reply.
    EXPECT_EQ(error.message().find(kToken), std::string::npos);
  }
}

TEST_F(ProductHuntTest, ListingMergesMadeAndListedPostsAndRechecksStoredSlugs) {
  // The viewer's posts come as edges. The id 2.9 is cut to 2, the edge without a node is skipped,
  // and 1e300 is dropped because it fits no integer id.
  answer(user({{"madePosts",
                {{"edges",
                  {{{"node", post("1", "made")}},
                   {{"node", post(2.9, "both")}},
                   {{"cursor", "x"}},
                   {{"node", post(1e300, "huge")}}}}}}}));
  // "both" has the id 2 here too, as a string, and must not be listed a second time. There is no
  // p1 because the second stored slug is left out of the query.
  answer({{"p0", post("2", "both")}, {"p2", post("3", "listed")}});
  FetchContext ctx = context();
  // A stored slug that is no slug (written by hand, or by an older version) never enters the query.
  ctx.source.meta = {{"slugs", "both,x\"){id},listed"}};
  const auto projects = connector.listProjects(ctx);
  // Made posts come first, then the listed ones that are new: 1, 2 and 3.
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].externalId, "1");
  EXPECT_EQ(projects[0].name, "Post made");
  EXPECT_EQ(projects[0].detail, "Tag");
  // The slug is kept for the dashboard address, the thumbnail for the icon.
  EXPECT_EQ(projects[0].meta, (StringMap{{"slug", "made"}, {"iconUrl", "https://ph-files.test/made.png"}}));
  EXPECT_EQ(projects[1].externalId, "2");
  EXPECT_EQ(projects[2].externalId, "3");

  const auto sent = sentQueries();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["query"],
            "query { viewer { user { madePosts(first: 20) { pageInfo { hasNextPage } edges { node { id name "
            "slug tagline votesCount thumbnail { url } } } } } } }");
  // Aliases keep the position in the stored list, so "listed" stays p2 after the bad entry is
  // skipped. Renumbering on one side alone would match answers to the wrong slugs.
  EXPECT_EQ(sent[1]["query"], "query { p0: post(slug: \"both\") { " + std::string(kPostSelection) +
                                  " } p2: post(slug: \"listed\") { " + kPostSelection + " } }");

  FetchContext noToken = context();
  noToken.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.listProjects(noToken); }).message(),
            "The Product Hunt token is missing.");
}

// The slug is checked when the address is built, as the record may hold anything. A missing or bad
// one leads to the user's own product page instead of a broken address.
TEST_F(ProductHuntTest, DashboardAddressNeedsAValidSlug) {
  ProjectRecord record = project("1");
  EXPECT_EQ(connector.dashboardURL(record, {}), "https://www.producthunt.com/my/products");
  record.meta["slug"] = "my-launch";
  EXPECT_EQ(connector.dashboardURL(record, {}), "https://www.producthunt.com/posts/my-launch");
  record.meta["slug"] = "../evil";
  EXPECT_EQ(connector.dashboardURL(record, {}), "https://www.producthunt.com/my/products");
}

TEST_F(ProductHuntTest, FetchAsksOnlyForFieldsThePublishedSchemaHas) {
  // The Post fields of Product Hunt's published schema (producthunt/producthunt-api, schema.graphql,
  // type Post): votesCount and commentsCount are Int!, reviewsRating Float!; it has no review count
  // and no daily or weekly rank.
  answer({{"post", {{"commentsCount", 7}, {"reviewsRating", 4.5}, {"votesCount", 120}}}});
  // Two votes queries need one field, and rank, review count and the unoffered shapes need none,
  // so nine queries become three fields. The checks below use the index of a query, so the order
  // counts.
  const std::vector<Query> queries{
      query("weekly_rank", QueryKind::total),    query("votes", QueryKind::total, "7d"),
      query("votes", QueryKind::total, "today"), query("comments", QueryKind::total),
      query("rating", QueryKind::total),         query("reviews", QueryKind::total),
      query("daily_rank", QueryKind::total),     query("votes", QueryKind::series),
      query("stars", QueryKind::total)};
  const auto results = connector.fetch(project("42"), queries, context());
  const auto sent = sentQueries();
  ASSERT_EQ(sent.size(), 1u);
  // Fields are requested once each and in alphabetical order. The post id travels as a variable
  // and not as part of the query text.
  EXPECT_EQ(sent[0],
            (Json{{"query", "query($id: ID!) { post(id: $id) { commentsCount reviewsRating votesCount } }"},
                  {"variables", {{"id", "42"}}}}));

  EXPECT_EQ(results.at(queries[1].key()),
            (QueryResult{
                .status = "ok", .value = 120, .unit = MetricUnit::count, .asOf = utcCalendar().at(0, 12)}));
  // The API gives a running total, so the range makes no difference: 7d and today both answer 120.
  EXPECT_EQ(results.at(queries[2].key()).value, 120);
  EXPECT_EQ(results.at(queries[3].key()).value, 7);
  EXPECT_EQ(results.at(queries[4].key()).value, 4.5);
  // Two kinds of refusal: metrics the connector knows but the API does not give have a sentence of
  // their own, and the rest get the general one. The unit is still set, so a rank keeps its
  // position unit in an error.
  const struct {
    size_t query;
    const char* error;
    MetricUnit unit;
  } unavailable[] = {{0, "Product Hunt's API does not give the weekly rank.", MetricUnit::position},
                     {5, "Product Hunt's API does not give the number of reviews.", MetricUnit::count},
                     {6, "Product Hunt's API does not give the daily rank.", MetricUnit::position},
                     {7, "This source does not offer that metric in this shape.", MetricUnit::count},
                     {8, "This source does not offer that metric in this shape.", MetricUnit::count}};
  for (const auto& c : unavailable) {
    EXPECT_EQ(results.at(queries[c.query].key()),
              QueryResult::failed(c.error, c.unit, utcCalendar().at(0, 12)))
        << c.error;
  }
  // Its description promises only what the API gives.
  EXPECT_EQ(connector.info().blurb, "Upvotes, comments and review rating of your launches");

  // A post without a figure answers empty.
  fake().reset();
  // A null count becomes "empty" and not 0, because no figure is something else than no votes.
  answer({{"post", {{"votesCount", nullptr}}}});
  EXPECT_EQ(connector.fetch(project("42"), {queries[1]}, context()).at(queries[1].key()),
            QueryResult::empty(MetricUnit::count, utcCalendar().at(0, 12)));
}

TEST_F(ProductHuntTest, OnlyUnofferedQueriesOrNoTokenMakeNoRequest) {
  const std::vector<Query> queries{query("votes", QueryKind::series), query("views", QueryKind::total)};
  const auto results = connector.fetch(project("42"), queries, context());
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(results.at(queries[0].key()).status, "error");
  FetchContext noToken = context();
  noToken.secrets.clear();
  // Neither query would need a request, yet the missing token still throws, so the token is
  // checked before the queries are sorted out.
  EXPECT_EQ(thrownError([&] { connector.fetch(project("42"), queries, noToken); }).message(),
            "The Product Hunt token is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::producthunt_test
