#include <gtest/gtest.h>

#include "connectors/shared/internet_time.h"
#include "connectors/social/substack/substack_connector.h"
#include "core/support/keychain.h"
#include "core/support/secret_store_memory.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::substack_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "pub.substack.com";
constexpr const char* kArchive = "/api/v1/archive";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kNoCounts = "This publication's public feed carries no like or comment counts.";

// An archive post published at `at`, shaped as the archive's entries (id, title, canonical_url),
// with the given extra fields. Source: the archive replies in NHagar/substack_api,
// tests/test_newsletter.py (a bare list of posts, paged by "offset" and "limit").
Json post(double at, Json fields = Json::object()) {
  static int id = 100;
  ++id;
  fields["id"] = id;
  fields["canonical_url"] = "https://pub.substack.com/p/post-" + std::to_string(id);
  fields["post_date"] = internetTimeText(at);
  return fields;
}

// A full page of the archive: 25 posts, all published at `at`.
Json fullPage(double at, Json fields = Json::object()) {
  Json posts = Json::array();
  for (int n = 0; n < 25; ++n) posts.push_back(post(at, fields));
  return posts;
}

// The older reply form: an object holding the page's posts and the next page's cursor.
Json page(std::vector<Json> posts, std::optional<std::string> next = std::nullopt) {
  Json reply{{"posts", posts}};
  if (next) reply["nextCursor"] = *next;
  return reply;
}

FakeReply feed(const std::string& items) {
  FakeReply reply = FakeReply::text(
      "<rss version=\"2.0\"><channel><title>Pub</title>"
      "<generator>Substack</generator>" +
      items + "</channel></rss>");
  reply.headers = {{"Content-Type", "application/rss+xml"}};
  return reply;
}

class SubstackFetchTest : public AnalyticsConnectorTest {
 protected:
  SubstackFetchTest() : AnalyticsConnectorTest("src-sub", Provider::substack, {}, "p-sub") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project(kHost), queries, at());
  }

  SubstackConnector connector;
};

TEST_F(SubstackFetchTest, OnlyPostFiguresAreAnswered) {
  const std::vector<Query> queries{
      query("posts", QueryKind::list, "7d", "posts"), query("reactions", QueryKind::realtime),
      query("reactions", QueryKind::list, "7d", "media"), query("subscribers", QueryKind::total)};
  const auto results = fetch(queries);
  ASSERT_EQ(results.size(), queries.size());
  for (const Query& q : queries)
    EXPECT_EQ(results.at(q.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SubstackFetchTest, PostsAnswerTotalsSeriesAndTopLists) {
  fake().reply(
      "GET", kHost, kArchive,
      FakeReply::json(Json::array(
          {post(localDay(-1) + 3600,
                {{"title", "Yesterday's"}, {"reaction_count", 5}, {"comment_count", "2"}, {"restacks", 1}}),
           post(localDay(-3), {{"reaction_count", "nan"}, {"comment_count", 1e300}}),
           post(localDay(-9), {{"reaction_count", 4}}),
           {{"post_date", "not a time"}, {"reaction_count", 100}},
           post(localDay(-20), {{"reaction_count", 50}})})));
  const Query total = query("reactions", QueryKind::total);
  const Query posts = query("posts", QueryKind::series);
  const Query top = query("reactions", QueryKind::list, "7d", "posts");
  const Query comments = query("comments", QueryKind::list, "7d", "posts");
  const auto results = fetch({total, posts, top, comments});
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].target, "/pub.substack.com/api/v1/archive?sort=new&offset=0&limit=25");
  EXPECT_EQ(fake().requests()[0].header("accept"), "application/json");

  EXPECT_EQ(results.at(total.key()).value, 5);
  EXPECT_EQ(results.at(total.key()).previous, 4);
  EXPECT_EQ(results.at(total.key()).note, "Counted on posts published in this period.");
  EXPECT_EQ(results.at(posts.key()).value, 2);
  EXPECT_EQ(results.at(top.key()).rows,
            (std::vector<Row>{{.label = "Yesterday's", .value = 5, .extra = localKey(-1)}}));
  EXPECT_EQ(results.at(comments.key()).rows,
            (std::vector<Row>{{.label = "Post of " + localKey(-3), .value = 1e300, .extra = localKey(-3)},
                              {.label = "Yesterday's", .value = 2, .extra = localKey(-1)}}));
}

TEST_F(SubstackFetchTest, TheArchiveIsReadBackToThePeriodBeforeTheRange) {
  struct Case {
    std::string range;
    double from;  // the start of the period before the range
  };
  for (const Case& c :
       std::vector<Case>{{"7d", localDay(-13)}, {"today", localDay(-1)}, {"yesterday", localDay(-2)}}) {
    SCOPED_TRACE(c.range);
    fake().reset();
    fake().reply("GET", kHost, kArchive, FakeReply::json(fullPage(c.from)));
    fake().reply("GET", kHost, kArchive, FakeReply::json(fullPage(c.from - 1)));
    const Query q = query("posts", QueryKind::total, c.range);
    const auto results = fetch({q});
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].query, "sort=new&offset=25&limit=25");
    EXPECT_EQ(results.at(q.key()).note, "Counted on posts published in this period.");
  }
}

// A publication posting every day: the 30 days and the 30 before them take three pages.
TEST_F(SubstackFetchTest, ADailyPublicationIsReadPageByPage) {
  std::vector<Json> daily;
  for (int day = 0; day < 200; ++day) daily.push_back(post(localDay(-day) + 3600, {{"reaction_count", 1}}));
  const auto byOffset = [&daily](const RecordedRequest& request) {
    const size_t offset = std::stoul(request.query.substr(request.query.find("offset=") + 7));
    Json page = Json::array();
    for (size_t n = offset; n < std::min(daily.size(), offset + 25); ++n) page.push_back(daily[n]);
    return FakeReply::json(page);
  };
  fake().replyBy("GET", kHost, kArchive, byOffset);
  const Query posts = query("posts", QueryKind::total, "30d");
  const Query likes = query("reactions", QueryKind::total, "30d");
  const auto results = fetch({posts, likes});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].query, "sort=new&offset=50&limit=25");
  for (const Query& q : {posts, likes}) {
    EXPECT_EQ(results.at(q.key()).value, 30);
    EXPECT_EQ(results.at(q.key()).previous, 30);
    EXPECT_EQ(results.at(q.key()).note, "Counted on posts published in this period.");
  }

  // Four pages reach back 100 days: the 90 days are counted whole, the period before them is not.
  fake().reset();
  fake().replyBy("GET", kHost, kArchive, byOffset);
  const Query quarter = query("posts", QueryKind::total, "90d");
  const QueryResult cut = fetch({quarter}).at(quarter.key());
  EXPECT_EQ(fake().requests().size(), 4u);
  EXPECT_EQ(cut.value, 90);
  EXPECT_EQ(cut.previous, std::nullopt);
  EXPECT_EQ(cut.note, "Counted on posts published in this period.");
}

TEST_F(SubstackFetchTest, ReadingStopsAtAShortPageOrAfterFourPages) {
  const Query q = query("reactions", QueryKind::total);
  for (int page = 0; page < 5; ++page) {
    fake().reply("GET", kHost, kArchive,
                 FakeReply::json(fullPage(localDay(0) + 3600, {{"reaction_count", 2}})));
  }
  auto results = fetch({q});
  EXPECT_EQ(fake().requests().size(), 4u);
  EXPECT_EQ(results.at(q.key()).value, 200);
  EXPECT_EQ(results.at(q.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(q.key()).note, "Covers the latest 100 posts only.");

  // A full page whose posts are all unreadable still leads on; a short or empty page ends it.
  struct Case {
    std::string name;
    std::vector<Json> replies;
    double value;
  };
  for (const Case& c : std::vector<Case>{
           {"short list", {fullPage(localDay(0)), Json::array({post(localDay(0))})}, 0},
           {"undated page", {Json(std::vector<Json>(25, Json{{"title", "no date"}})), Json::array()}, 0},
           {"older form", {page({post(localDay(0), {{"reaction_count", 3}})}, "c")}, 3},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const Json& reply : c.replies) fake().reply("GET", kHost, kArchive, FakeReply::json(reply));
    results = fetch({q});
    EXPECT_EQ(fake().requests().size(), c.replies.size());
    EXPECT_EQ(results.at(q.key()).value, c.value);
  }
  // The older form's cursor goes along with the offset.
  fake().reset();
  std::vector<Json> first;
  for (int n = 0; n < 25; ++n) first.push_back(post(localDay(0)));
  fake().reply("GET", kHost, kArchive, FakeReply::json(page(first, "next/1 &")));
  fake().reply("GET", kHost, kArchive, FakeReply::json(page({})));
  fetch({q});
  ASSERT_EQ(fake().requests().size(), 2u);
  EXPECT_EQ(fake().requests()[1].query, "sort=new&offset=25&limit=25&cursor=next%2F1%20%26");
}

TEST_F(SubstackFetchTest, AnUnreadableArchiveFallsBackToTheFeed) {
  const std::string items = "<item><title>From the feed</title><pubDate>" +
                            std::string("Thu, 14 May 2026 08:00:00 GMT") +
                            "</pubDate></item><item><title>No date</title></item>"
                            "<item><title>Bad date</title><pubDate>yesterday</pubDate></item>"
                            "<item><pubDate>Mon, 11 May 2026 08:00:00 +0000</pubDate></item>";
  const Query posts = query("posts", QueryKind::total);
  const Query likes = query("reactions", QueryKind::total);
  const Query top = query("restacks", QueryKind::list, "7d", "posts");
  struct Case {
    std::string name;
    std::vector<FakeReply> archive;
  };
  for (const Case& c : std::vector<Case>{
           {"404", {FakeReply::json({{"error", "missing"}}, 404)}},
           {"401", {FakeReply::text("no", 401)}},
           {"not json", {FakeReply::text("<html>")}},
           {"third page fails",
            {FakeReply::json(fullPage(localDay(0))), FakeReply::json(fullPage(localDay(0))),
             FakeReply::json({{"error", "boom"}}, 500)}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const FakeReply& reply : c.archive) fake().reply("GET", kHost, kArchive, reply);
    fake().reply("GET", kHost, "/feed", feed(items));
    const auto results = fetch({posts, likes, top});
    EXPECT_EQ(results.at(posts.key()).value, 2);
    EXPECT_EQ(results.at(posts.key()).note, "Covers the latest 2 posts only.");
    EXPECT_EQ(results.at(likes.key()), QueryResult::failed(kNoCounts, MetricUnit::count, afternoon()));
    EXPECT_EQ(results.at(top.key()), QueryResult::failed(kNoCounts, MetricUnit::count, afternoon()));
    EXPECT_EQ(sentTo("/feed").size(), 1u);
    EXPECT_EQ(sentTo(kArchive).size(), c.archive.size());
  }

  fake().reset();
  fake().reply("GET", kHost, kArchive, FakeReply::text("", 404));
  fake().reply("GET", kHost, "/feed", feed(""));
  const QueryResult none = fetch({posts}).at(posts.key());
  EXPECT_EQ(none.value, 0);
  EXPECT_EQ(none.note, "Counted on posts published in this period.");
}

// An archive that does not page as asked is read no further: one that ignores the offset sends its
// newest posts again, and they count once; one that sends more than a page has its first 25
// counted. Either way only the latest posts are covered.
TEST_F(SubstackFetchTest, AnArchiveThatDoesNotPageAsAskedIsReadNoFurther) {
  const Query posts = query("posts", QueryKind::total);
  const Query likes = query("reactions", QueryKind::total);
  struct Case {
    std::string name;
    Json page;  // every request gets this reply
    size_t requests;
  };
  Json overfull = fullPage(localDay(0) + 3600, {{"reaction_count", 2}});
  for (const Json& extra : fullPage(localDay(0) + 3600, {{"reaction_count", 2}})) overfull.push_back(extra);
  for (const Case& c : std::vector<Case>{
           {"the offset ignored", fullPage(localDay(0) + 3600, {{"reaction_count", 2}}), 2},
           {"fifty posts on a page of 25", overfull, 1},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().replyAlways("GET", kHost, kArchive, FakeReply::json(c.page));
    const auto results = fetch({posts, likes});
    EXPECT_EQ(fake().requests().size(), c.requests);
    EXPECT_EQ(results.at(posts.key()).value, 25);
    EXPECT_EQ(results.at(likes.key()).value, 50);
    EXPECT_EQ(results.at(posts.key()).note, "Covers the latest 25 posts only.");
  }
}

// The archive lists posts newest first and is read four pages at most: an older post sent early does
// not end the reading nor make the days before where it stopped look read whole, and the day of
// the last post read is not whole even when that post sits at midnight.
TEST_F(SubstackFetchTest, AnArchiveReadInPartNeverLooksWhole) {
  // `perDay` posts a day from day T back, an hour apart from 20:00, one reaction each.
  const auto daily = [](int count, int perDay) {
    std::vector<Json> posts;
    for (int n = 0; n < count; ++n)
      posts.push_back(post(localDay(-(n / perDay)) + (20 - n % perDay) * 3600.0, {{"reaction_count", 1}}));
    return posts;
  };
  std::vector<Json> oldEarly = daily(140, 20);
  oldEarly[3]["post_date"] = internetTimeText(localDay(-40));
  std::vector<Json> midnight = daily(99, 17);
  for (int n = 0; n < 2; ++n) midnight.push_back(post(localDay(-6), {{"reaction_count", 1}}));
  std::vector<Json> whole = daily(20, 20);
  whole[3]["post_date"] = internetTimeText(localDay(-8));
  struct Case {
    const char* name;
    std::vector<Json> archive;
    std::optional<double> value, previous;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {"a post 40 days old fourth on the first page", oldEarly, 99, std::nullopt,
            "Covers the latest 100 posts only."},
           {"the last post read at midnight", midnight, 100, std::nullopt,
            "Covers the latest 100 posts only."},
           {"read whole with an older post fourth", whole, 19, 1,
            "Counted on posts published in this period."},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    const std::vector<Json> archive = c.archive;
    fake().replyBy("GET", kHost, kArchive, [archive](const RecordedRequest& request) {
      const size_t offset = std::stoul(request.query.substr(request.query.find("offset=") + 7));
      Json page = Json::array();
      for (size_t n = offset; n < std::min(archive.size(), offset + 25); ++n) page.push_back(archive[n]);
      return FakeReply::json(page);
    });
    const Query likes = query("reactions", QueryKind::total, "7d");
    const QueryResult result = fetch({likes}).at(likes.key());
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.previous, c.previous);
    EXPECT_EQ(result.note, c.note);
  }
}

TEST_F(SubstackFetchTest, FailuresThatEndTheFetch) {
  struct Case {
    std::string name;
    std::vector<FakeReply> archive;
    std::optional<FakeReply> feedReply;
    ExpectedError expected;
  };
  const FakeReply good = FakeReply::json(fullPage(localDay(0)));
  const FakeReply goodNext = FakeReply::json(fullPage(localDay(0)));
  for (const Case& c : std::vector<Case>{
           {"rate limited",
            {FakeReply::rateLimited("12")},
            std::nullopt,
            {{}, Kind::rateLimited, "Substack is rate limiting requests.", 12}},
           {"third page lost",
            {good, goodNext, FakeReply::connectionLost()},
            std::nullopt,
            {{}, Kind::network, "No connection to pub.substack.com."}},
           {"feed missing too",
            {FakeReply::text("", 404)},
            FakeReply::text("", 404),
            {{}, Kind::invalid, "pub.substack.com does not serve a public feed."}},
           {"feed of another kind",
            {FakeReply::text("", 403)},
            FakeReply::text("<html></html>"),
            {{}, Kind::invalid, "pub.substack.com does not look like a Substack publication."}},
           {"feed rate limited",
            {FakeReply::text("", 403)},
            FakeReply::rateLimited("5"),
            {{}, Kind::rateLimited, "Substack is rate limiting requests.", 5}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const FakeReply& reply : c.archive) fake().reply("GET", kHost, kArchive, reply);
    if (c.feedReply) fake().reply("GET", kHost, "/feed", *c.feedReply);
    expectError(thrownError([&] { fetch({query("posts", QueryKind::total)}); }), c.expected);
    EXPECT_EQ(sentTo("/feed").size(), c.feedReply ? 1u : 0u);
  }
}

// The source's keyring item holds an empty object: it reads back as found and empty, and the
// fetch needs nothing from it.
TEST_F(SubstackFetchTest, ASourceWithAnEmptySecretItemFetches) {
  const auto previous = Keychain::useStore(std::make_shared<MemorySecretStore>());
  Keychain::set("src.sub-empty", {});
  const Keychain::ReadResult stored = Keychain::read("src.sub-empty");
  Keychain::useStore(previous);
  ASSERT_EQ(stored.status, SecretStatus::found);

  FetchContext ctx = at({{"publications", kHost}});
  ctx.secrets = stored.secrets;
  fake().reply("GET", kHost, kArchive, FakeReply::json(page({post(localDay(0) + 60)})));
  const Query q = query("posts", QueryKind::total);
  EXPECT_EQ(connector.fetch(project(kHost), {q}, ctx).at(q.key()).value, 1);
  EXPECT_EQ(connector.listProjects(ctx).size(), 1u);
}

}  // namespace morvi::substack_test
