#include "connectors/email/beehiiv/beehiiv_fixture.h"

namespace morvi::beehiiv_test {

using namespace morvi::test;

Json post(double published, double recipients = 10, double delivered = 8, double opens = 4) {
  return {{"title", "Post " + std::to_string(static_cast<long long>(published))},
          {"publish_date", published},
          {"stats",
           {{"email",
             {{"recipients", recipients},
              {"delivered", delivered},
              {"unique_opens", opens},
              {"unique_clicks", 1},
              {"unsubscribes", 0}}}}}};
}

Json postsPage(Json data, std::optional<double> totalPages) {
  Json reply{{"data", std::move(data)}};
  if (totalPages) reply["total_pages"] = *totalPages;
  return reply;
}

TEST_F(BeehiivTest, PostsOfThePeriodNewestFirst) {
  Json untitled{{"subject_line", "Subject"},
                {"publish_date", std::to_string(static_cast<long long>(berlinCalendar().day(-2)))}};
  fake().reply("GET", kBeehiivHost, kPostsPath,
               FakeReply::json(postsPage({post(berlinCalendar().at(0, 14) + 60),
                                          post(berlinCalendar().at(0, 14)),
                                          untitled,
                                          {{"publish_date", "2026-05-10"}},
                                          {{"publish_date", berlinCalendar().day(-6)}},
                                          post(berlinCalendar().day(-6) - 1),
                                          post(berlinCalendar().day(-7))},
                                         9)));
  const auto read = beehiiv::posts("pub_1", "bh_key", berlinCalendar().day(-6), berlinCalendar().at(0, 14));
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[1].title, "Subject");
  EXPECT_EQ(read.items[1].n.at("sent"), 0);
  EXPECT_EQ(read.items[2].title, "Post");  // at `earliest` exactly, no stats
  EXPECT_EQ(read.items[2].n.size(), 5u);
  EXPECT_EQ(read.reach.stop, ListingStop::whole);
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].query,
            "expand%5B%5D=stats&status=confirmed&order_by=publish_date&direction=desc&limit=100&page=1");
}

TEST_F(BeehiivTest, PostPagesStopAtThree) {
  struct Case {
    std::optional<double> totalPages;
    size_t requests;
    ListingStop stop;
  };
  for (const Case& c : {Case{5, 3, ListingStop::cap}, Case{3, 3, ListingStop::whole},
                        Case{std::nullopt, 1, ListingStop::whole}}) {
    fake().reset();
    fake().replyAlways("GET", kBeehiivHost, kPostsPath,
                       FakeReply::json(postsPage({post(berlinCalendar().day(-1))}, c.totalPages)));
    const auto read = beehiiv::posts("pub_1", "bh_key", berlinCalendar().day(-6), berlinCalendar().at(0, 14));
    EXPECT_EQ(fake().requests().size(), c.requests);
    EXPECT_EQ(read.reach.stop, c.stop);
  }
  fake().reset();
  fake().replyAlways("GET", kBeehiivHost, kPostsPath, FakeReply::json(postsPage(Json::array(), 5)));
  EXPECT_EQ(
      beehiiv::posts("pub_1", "bh_key", berlinCalendar().day(-6), berlinCalendar().at(0, 14)).reach.stop,
      ListingStop::whole);
  EXPECT_EQ(fake().requests().size(), 1u);

  // A service that ignores the page number gives its posts once, and the reading is partial.
  fake().reset();
  Json identified = post(berlinCalendar().day(-1));
  identified["id"] = "post_00000000-0000-0000-0000-000000000000";
  fake().replyAlways("GET", kBeehiivHost, kPostsPath, FakeReply::json(postsPage({identified}, 5)));
  const auto repeated =
      beehiiv::posts("pub_1", "bh_key", berlinCalendar().day(-6), berlinCalendar().at(0, 14));
  EXPECT_EQ(repeated.items.size(), 1u);
  EXPECT_EQ(repeated.reach.stop, ListingStop::repeated);
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(BeehiivTest, FetchAnswersEachFamilyInOrder) {
  fake().reply(
      "GET", kBeehiivHost, kPublicationsPath,
      FakeReply::json({{"data", {{{"id", "pub_1"}, {"stats", {{"active_subscriptions", "1500"}}}}}}}));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({0, -1, -20}, "c2")));
  fake().replyAlways("GET", kBeehiivHost, kPostsPath,
                     FakeReply::json(postsPage({post(berlinCalendar().day(-1))}, 5)));
  const Query subscribers = query("subscribers", QueryKind::total);
  const Query added = query("new_subscribers", QueryKind::series);
  const Query rate = query("open_rate", QueryKind::total);
  const Query top = query("opens", QueryKind::list, "7d", "posts");
  const auto results = fetch({top, rate, added, subscribers});
  EXPECT_EQ(results.at(subscribers.key()).value, 1500);
  EXPECT_EQ(results.at(added.key()).value, 2);
  EXPECT_FALSE(results.at(added.key()).note);
  EXPECT_EQ(results.at(rate.key()).value, 50);
  EXPECT_EQ(results.at(rate.key()).note, "More than 3 posts in this period; the total is partial.");
  EXPECT_EQ(results.at(top.key()).note, "More than 3 posts in this period; the total is partial.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].path, kPublicationsPath);
  EXPECT_EQ(sent[1].path, kSubscriptionsPath);
  EXPECT_EQ(sent[2].path, kPostsPath);
}

TEST_F(BeehiivTest, FetchEdgeCases) {
  FetchContext keyless = context();
  keyless.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.fetch(project("pub_1"), {}, keyless); }).message(),
            "The Beehiiv key is missing.");
  EXPECT_TRUE(fetch({}).empty());
  const auto refused =
      fetch({query("subscribers", QueryKind::series), query("opens", QueryKind::list, "7d", "x")});
  for (const auto& [key, result] : refused)
    EXPECT_EQ(result.error, "This source does not offer that metric in this shape.");
  EXPECT_TRUE(fake().requests().empty());

  // No such publication; a quiet period of new subscriptions is "ok"; an empty list is partial.
  fake().reply("GET", kBeehiivHost, kPublicationsPath, FakeReply::json({{"data", {{{"id", "other"}}}}}));
  fake().reply("GET", kBeehiivHost, kSubscriptionsPath, FakeReply::json(subscriptions({-200}, "c2")));
  const Query subscribers = query("subscribers", QueryKind::total);
  const Query added = query("new_subscribers", QueryKind::series, "90d");
  const auto results = fetch({subscribers, added});
  EXPECT_EQ(results.at(subscribers.key()).error,
            "Beehiiv did not return a subscriber count for this publication.");
  EXPECT_EQ(results.at(added.key()).status, "ok");
  EXPECT_FALSE(results.at(added.key()).note);

  // A failing post read fails the whole batch.
  fake().reset();
  fake().reply("GET", kBeehiivHost, kPublicationsPath, FakeReply::json({{"data", Json::array()}}));
  fake().reply("GET", kBeehiivHost, kPostsPath, FakeReply::json(Json::object(), 401));
  EXPECT_EQ(thrownError([&] {
              fetch({subscribers, query("sent", QueryKind::total)});
            }).kind(),
            MorviError::Kind::auth);
}

// `perDay` confirmed posts on each of the 60 days up to day T, newest first, trimmed from the
// example of https://developers.beehiiv.com/api-reference/posts/index. Each went to 10 recipients,
// 8 of them received it and 4 opened it.
std::vector<Json> postsOfSixtyDays(int perDay) {
  std::vector<Json> posts;
  for (int day = 0; day > -60; --day) {
    for (int n = 0; n < perDay; ++n) {
      const double published = berlinCalendar().at(day, 12) - 60.0 * n;
      Json one = post(published);
      one["id"] = "post_" + std::to_string(posts.size());
      one["status"] = "confirmed";
      one["created"] = published;
      one["displayed_date"] = published;
      posts.push_back(std::move(one));
    }
  }
  return posts;
}

// Beehiiv's post listing: `limit` posts of page `page`, with the listing's totals.
FakeReply postsPageAsked(const std::vector<Json>& posts, const RecordedRequest& request) {
  const int page = std::stoi(queryValue(request, "page"));
  const int limit = std::stoi(queryValue(request, "limit"));
  Json data = Json::array();
  for (size_t i = static_cast<size_t>((page - 1) * limit);
       i < posts.size() && i < static_cast<size_t>(page * limit); ++i) {
    data.push_back(posts[i]);
  }
  const auto total = static_cast<int>(posts.size());
  return FakeReply::json({{"data", data},
                          {"limit", limit},
                          {"page", page},
                          {"total_results", total},
                          {"total_pages", (total + limit - 1) / limit}});
}

// A busy publication's posts come newest first and are read three pages of 100 at most: the posts
// never read are the oldest. A month's figures compare with the month before only when that month
// was read whole, and a chart starts at the first day read whole.
TEST_F(BeehiivTest, PostFiguresKeepOnlyTheDaysTheListingReadWhole) {
  const std::string partial = "More than 300 posts in this period; the total is partial.";
  struct Case {
    const char* name;
    int perDay;
    double sent;
    std::optional<double> previous;
    std::optional<std::string> note;
    int firstChartDay;
    std::optional<std::string> chartNote;
    std::optional<std::string> listNote;
  };
  const Case cases[] = {
      // 420 posts: the 300 newest reach back to day T-42, inside the month before.
      {"cut inside the period before", 7, 2100, std::nullopt,
       "Beehiiv's list stopped at 300 posts, inside the period before, so there is no comparison.", -29,
       std::nullopt, std::nullopt},
      // 1,200 posts: the 300 newest are the last 15 days'.
      {"cut inside the current period", 20, 3000, std::nullopt, partial, -13,
       "More than 300 posts in this period; the total is partial and the chart starts at the first day read "
       "whole.",
       partial},
      {"not cut", 3, 900, 900, std::nullopt, -29, std::nullopt, std::nullopt},
  };
  const Query sent = query("sent", QueryKind::total, "30d");
  const Query rate = query("open_rate", QueryKind::total, "30d");
  const Query chart = query("sent", QueryKind::series, "30d");
  const Query top = query("opens", QueryKind::list, "30d", "posts");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    const std::vector<Json> posts = postsOfSixtyDays(c.perDay);
    fake().replyBy("GET", kBeehiivHost, kPostsPath,
                   [&posts](const RecordedRequest& request) { return postsPageAsked(posts, request); });
    const auto results = fetch({sent, rate, chart, top});

    EXPECT_EQ(results.at(sent.key()).value, c.sent);
    EXPECT_EQ(results.at(sent.key()).previous, c.previous);
    EXPECT_EQ(results.at(sent.key()).note, c.note);
    EXPECT_EQ(results.at(rate.key()).value, 50);
    EXPECT_EQ(results.at(rate.key()).previous, c.previous ? std::optional<double>(50) : std::nullopt);
    EXPECT_EQ(results.at(rate.key()).note, c.note);

    const QueryResult& series = results.at(chart.key());
    ASSERT_TRUE(series.series);
    ASSERT_EQ(series.series->size(), static_cast<size_t>(1 - c.firstChartDay));
    EXPECT_EQ(series.series->front().t, berlinCalendar().day(c.firstChartDay));
    for (const Point& point : *series.series) EXPECT_EQ(point.v, 10 * c.perDay);
    EXPECT_EQ(series.note, c.chartNote);

    EXPECT_EQ(results.at(top.key()).note, c.listNote);
    EXPECT_EQ(fake().requests().size(), c.perDay * 60 > 300 ? 3u : 2u);
  }
}

// A post sent out of Beehiiv's order (newest first by publish date, as asked) neither ends the
// reading nor hides the posts after it, and one older than the days asked counts nowhere: the sixth
// post of the listing is 70 days old.
TEST_F(BeehiivTest, APostOutOfOrderNeverEndsTheReading) {
  struct Case {
    const char* name;
    int perDay;
    double sent;
    std::optional<double> previous;
    std::optional<std::string> note;
    size_t requests;
  };
  const Case cases[] = {
      {"cut at three pages", 20, 2990, std::nullopt,
       "More than 299 posts in this period; the total is partial.", 3},
      {"read whole", 3, 890, 900, std::nullopt, 2},
  };
  const Query sent = query("sent", QueryKind::total, "30d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    std::vector<Json> posts = postsOfSixtyDays(c.perDay);
    posts[5]["publish_date"] = berlinCalendar().at(-70, 12);
    fake().replyBy("GET", kBeehiivHost, kPostsPath,
                   [&posts](const RecordedRequest& request) { return postsPageAsked(posts, request); });
    const QueryResult result = fetch({sent}).at(sent.key());
    EXPECT_EQ(result.value, c.sent);
    EXPECT_EQ(result.previous, c.previous);
    EXPECT_EQ(result.note, c.note);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
}

}  // namespace morvi::beehiiv_test
