#include "connectors/social/substack/substack_connector.h"

#include <gtest/gtest.h>

#include "connectors/social/substack/substack_api.h"
#include "connectors/social/substack/substack_feed_time.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::substack_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

std::string rss(const std::string& channel, const std::string& items = "") {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + channel +
         "<generator>Substack</generator>" + items + "</channel></rss>";
}

FakeReply feedReply(std::string body, int status = 200) {
  FakeReply reply = FakeReply::text(std::move(body), status);
  reply.headers = {{"Content-Type", "application/rss+xml"}};
  return reply;
}

class SubstackTest : public AnalyticsConnectorTest {
 protected:
  SubstackTest() : AnalyticsConnectorTest("src-sub", Provider::substack, {}, "p-sub") {}

  SubstackConnector connector;
};

TEST_F(SubstackTest, AddressesBecomeHosts) {
  struct Case {
    std::optional<std::string> field;
    std::vector<std::string> hosts;
    std::string error;
  };
  std::string eleven;
  for (int i = 0; i < 10; ++i) eleven += "pub" + std::to_string(i) + " ";
  const std::vector<Case> cases{
      {"one, two", {"one.substack.com", "two.substack.com"}, ""},
      {"one two", {"one.substack.com", "two.substack.com"}, ""},
      {"one\ttwo", {"one.substack.com", "two.substack.com"}, ""},
      {"one\ntwo", {"one.substack.com", "two.substack.com"}, ""},
      {"NAME name.substack.com/p/first", {"name.substack.com"}, ""},
      {"https://name", {"name.substack.com"}, ""},
      {"http://News.Example.com:8080/about?x=1 www.example.org", {"news.example.com", "www.example.org"}, ""},
      {eleven + "pub0.substack.com", {}, ""},
      {"https://name/", {}, "https://name/ is not a publication address."},
      {"Name/p/post", {}, "Name/p/post is not a publication address."},
      {"good bad_name.com", {}, "bad_name.com is not a publication address."},
      {eleven + "x y bad_one.com", {}, "bad_one.com is not a publication address."},
      {eleven + "pub10", {}, "Follow at most 10 publications in one source."},
      {",,, ,", {}, "Add at least one publication address."},
      {std::nullopt, {}, "Add at least one publication address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.value_or("(absent)"));
    if (!c.error.empty()) {
      const MorviError error = thrownError([&] { substack::hosts(c.field); });
      EXPECT_EQ(error.kind(), Kind::invalid);
      EXPECT_EQ(error.message(), c.error);
      EXPECT_EQ(error.retryAfter(), std::nullopt);
    } else if (c.hosts.empty()) {
      EXPECT_EQ(substack::hosts(c.field).size(), 10u);
    } else {
      EXPECT_EQ(substack::hosts(c.field), c.hosts);
    }
  }
}

TEST_F(SubstackTest, ElementTextIsDecoded) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"title", "<title>\n  <![CDATA[Bread &amp; Butter]]>  </title>", "Bread & Butter"},
           {"title", "<title>&lt;b&gt; &quot;x&quot; &apos;y&#39; &amp;amp;</title>", "<b> \"x\" 'y' &amp;"},
           {"title", "<title></title><title>second</title>", ""},
           {"title", "<title lang=\"en\">attributes</title>", std::nullopt},
           {"title", "<Title>case</Title>", std::nullopt},
           {"title", "<title>never closed", std::nullopt},
           {"url", "<image><url> https://x.test/a.png </url></image>", "https://x.test/a.png"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(substack::tag(c.name, c.text), c.expected);
  }
}

TEST_F(SubstackTest, FeedTimesReadTheirOwnZone) {
  const double noonUtc = 1778846400;  // 2026-05-15 12:00 UTC
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Fri, 15 May 2026 12:00:00 GMT", noonUtc},
           {"Fri, 15 May 2026 14:00:00 +0200", noonUtc},
           {"Fri, 15 May 2026 08:00:00 EDT", noonUtc},
           {"Fri, 15 May 2026 13:00:00 GMT+1", noonUtc},
           {"Fri, 5 May 2026 12:00:00 UTC", noonUtc - 10 * 86400},
           {"Fri, 31 Feb 2026 12:00:00 GMT", std::nullopt},
           {"15 May 2026 12:00:00 GMT", std::nullopt},
           {"2026-05-15T12:00:00Z", std::nullopt},
           {"Fri, 15 Mai 2026 12:00:00 GMT", std::nullopt},
           {"Fri, 15 May 2026 12:00 GMT", std::nullopt},
           {"Fri, 15 May 2026 12:00:00 CEST", std::nullopt},
           {"Fri, 15 May 2026 12:00:00 +02", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(substack::feedTime(c.text), c.expected);
  }
}

TEST_F(SubstackTest, ConnectReadsEveryFeedForItsTitleAndImage) {
  fake().reply("GET", "name.substack.com", "/feed",
               feedReply(rss("<title><![CDATA[Bread &amp; Butter]]></title>"
                             "<image><url>https://cdn.test/b.png</url></image>",
                             "<item><title>Post</title></item>")));
  const Connected one = connector.connect({{"publications", "Name"}});
  EXPECT_EQ(one.account, "Bread & Butter");
  EXPECT_TRUE(one.secrets.empty());
  EXPECT_EQ(one.meta, (StringMap{{"publications", "name.substack.com"},
                                 {"title.name.substack.com", "Bread & Butter"},
                                 {"icon.name.substack.com", "https://cdn.test/b.png"}}));
  EXPECT_EQ(one.note, "Public posts only. Substack does not share subscriber counts or revenue.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/name.substack.com/feed");
  EXPECT_EQ(sent[0].header("accept"), "application/rss+xml, application/xml");

  fake().reset();
  fake().reply("GET", "a.substack.com", "/feed",
               feedReply(rss("<image><url>http://cdn.test/a.png</url></image>")));
  fake().reply("GET", "b.example.com", "/feed", feedReply(rss("<title></title>")));
  fake().reply("GET", "c.substack.com", "/feed",
               feedReply(rss("", "<item><title>Only an item</title></item>")));
  const Connected three = connector.connect({{"publications", "a b.example.com c"}});
  EXPECT_EQ(three.account, "Substack (3 publications)");
  EXPECT_EQ(three.meta, (StringMap{{"publications", "a.substack.com,b.example.com,c.substack.com"},
                                   {"title.a.substack.com", "a.substack.com"},
                                   {"title.b.example.com", ""},
                                   {"title.c.substack.com", "c.substack.com"}}));

  fake().reset();
  fake().reply("GET", "solo.substack.com", "/feed", feedReply(rss("")));
  EXPECT_EQ(connector.connect({{"publications", "solo"}}).account, "solo.substack.com");
}

TEST_F(SubstackTest, ConnectStopsAtTheFirstFeedThatFails) {
  const std::string notSubstack =
      "<rss><channel><title>Blog</title><generator>WordPress</generator></channel></rss>";
  expectConnectFailures(
      connector, "x.substack.com", "/feed", {{"publications", "x y"}},
      {{feedReply("gone", 404), Kind::invalid, "x.substack.com does not serve a public feed."},
       {feedReply("no", 401), Kind::invalid, "x.substack.com does not serve a public feed."},
       {feedReply("{\"error\":\"quota\"}", 403), Kind::rateLimited, "Substack is rate limiting requests."},
       {FakeReply::rateLimited("30"), Kind::rateLimited, "Substack is rate limiting requests.", 30},
       {feedReply(notSubstack), Kind::invalid, "x.substack.com does not look like a Substack publication."},
       {feedReply("<generator>Substack</generator>"), Kind::invalid,
        "x.substack.com does not look like a Substack publication."},
       {feedReply(rss("<title>\xff\xfe</title>")), Kind::invalid,
        "x.substack.com does not look like a Substack publication."},
       {FakeReply::connectionLost(), Kind::network, "No connection to x.substack.com."}});
  EXPECT_TRUE(sentTo("/feed").size() == 1u);
  EXPECT_EQ(fake().requests()[0].host, "x.substack.com");
}

TEST_F(SubstackTest, ProjectsComeFromTheSourceMetadata) {
  const FetchContext ctx = at({{"publications", "a.substack.com,,b.example.com"},
                               {"title.a.substack.com", "Alpha"},
                               {"icon.a.substack.com", "https://cdn.test/a.png"}});
  EXPECT_EQ(connector.listProjects(ctx),
            (std::vector<RemoteProject>{
                {.externalId = "a.substack.com",
                 .name = "Alpha",
                 .detail = "a.substack.com",
                 .meta = {{"domain", "a.substack.com"}, {"iconUrl", "https://cdn.test/a.png"}}},
                {.externalId = "b.example.com",
                 .name = "b.example.com",
                 .detail = "b.example.com",
                 .meta = {{"domain", "b.example.com"}}}}));
  EXPECT_TRUE(connector.listProjects(at()).empty());
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_EQ(connector.dashboardURL(project("a.substack.com"), SourceRecord{}),
            "https://a.substack.com/archive");
}

}  // namespace morvi::substack_test
