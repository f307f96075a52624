#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/google/youtube/youtube_api.h"
#include "connectors/google/youtube/youtube_fixture.h"

namespace morvi::youtube_test {

TEST_F(YouTubeTest, CatalogueLinkAndTrafficSourceNames) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "youtube");
  EXPECT_EQ(info.name, "YouTube");
  EXPECT_EQ(connectText(info.connect), "oauth");
  EXPECT_EQ(info.blurb, "Channel views, watch time, subscribers and top videos, as in YouTube Studio");
  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) {
    ids.push_back(metric.id);
    EXPECT_FALSE(metric.sensitive);
    EXPECT_FALSE(metric.lowerIsBetter);
    const std::vector<std::string> kinds = metric.id == "subscribers"
                                               ? std::vector<std::string>{"total"}
                                               : std::vector<std::string>{"total", "series"};
    EXPECT_EQ(metric.kinds, kinds);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"views", "watch_time", "subscribers", "subscribers_gained",
                                           "likes", "comments"}));
  EXPECT_EQ(info.metric("watch_time")->unit, MetricUnit::duration);
  EXPECT_EQ(info.metric("subscribers_gained")->name, "New subscribers");
  ASSERT_EQ(info.dimensions.size(), 3u);
  EXPECT_EQ(info.dimensions[0],
            (DimensionDef{.id = "videos", .name = "Top videos", .metrics = {"views", "watch_time"}}));
  EXPECT_EQ(info.dimensions[1],
            (DimensionDef{.id = "sources", .name = "Traffic sources", .metrics = {"views"}}));
  EXPECT_EQ(info.dimensions[2], (DimensionDef{.id = "countries", .name = "Countries", .metrics = {"views"}}));
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 30, .dailyQuota = std::nullopt, .daily = true}));
  EXPECT_TRUE(info.fields.empty());
  EXPECT_FALSE(info.realtime);
  EXPECT_TRUE(info.help.starts_with("Sign in with Google and pick the channel on Google's screen."));
  EXPECT_TRUE(info.help.ends_with("Numbers trail by about two days."));
  EXPECT_EQ(connector.dashboardURL(project("UCx_y-Z1"), SourceRecord{}),
            "https://studio.youtube.com/channel/UCx_y-Z1/analytics");
  EXPECT_EQ(connector.dashboardURL(project("../x"), SourceRecord{}),
            "https://studio.youtube.com/channel/..%2Fx/analytics");

  EXPECT_EQ(youtube::sourceNames().size(), 16u);
  for (const auto& [code, name] :
       std::vector<std::pair<std::string, std::string>>{{"YT_SEARCH", "YouTube search"},
                                                        {"SUBSCRIBER", "Browse features"},
                                                        {"LIVE_REDIRECT", "Live redirects"},
                                                        {"CAMPAIGN_CARD", "Campaign Card"},
                                                        {"PRODUCT_page", "Product Page"},
                                                        {"", ""}}) {
    EXPECT_EQ(youtube::sourceName(code), name) << code;
  }
}

TEST_F(YouTubeTest, ListsTheChannelsInReplyOrder) {
  fake().reply("GET", kApisHost, kChannelsPath,
               FakeReply::json(
                   {{"items",
                     {{{"id", "UCb"},
                       {"snippet",
                        {{"title", "Bee"},
                         {"thumbnails",
                          {{"default", {{"url", "https://yt.example/d.jpg"}}},
                           {"medium", {{"url", "https://yt.example/m.jpg"}}}}}}},
                       {"statistics", {{"subscriberCount", "0"}}}},
                      {{"id", "UCa"},
                       {"snippet",
                        {{"title", 5}, {"thumbnails", {{"medium", {{"url", "https://yt.example/m.jpg"}}}}}}},
                       {"statistics", {{"subscriberCount", 1200}}}},
                      {{"id", "UCc"}},
                      {{"snippet", {{"title", "No id"}}}},
                      {{"id", 7}}}}}));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0], (RemoteProject{.externalId = "UCb",
                                        .name = "Bee",
                                        .detail = "0 subscribers",
                                        .meta = {{"iconUrl", "https://yt.example/d.jpg"}}}));
  EXPECT_EQ(projects[1], (RemoteProject{.externalId = "UCa",
                                        .name = "Channel",
                                        .detail = "",
                                        .meta = {{"iconUrl", "https://yt.example/m.jpg"}}}));
  EXPECT_EQ(projects[2], (RemoteProject{.externalId = "UCc", .name = "Channel", .detail = "", .meta = {}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query, "part=snippet%2Cstatistics&mine=true&maxResults=50");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.good");
}

TEST_F(YouTubeTest, AChannelListWithMoreChannelsSaysItShowsTheFirstOnly) {
  // The paging members of the published channel list
  // (https://developers.google.com/youtube/v3/docs/channels/list): "nextPageToken" and "pageInfo" with
  // "totalResults".
  const auto channels = [](int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) items.push_back({{"id", "UC" + std::to_string(i)}});
    return items;
  };
  struct Case {
    const char* name;
    Json reply;
    size_t shown;
    std::vector<std::string> notes;
  };
  for (const Case& c : std::vector<Case>{
           {"next page",
            {{"items", channels(2)}, {"nextPageToken", "CAIQAA"}, {"pageInfo", {{"totalResults", 73}}}},
            2,
            {"Shows the first 2 of 73 channels."}},
           {"more items than offered",
            {{"items", channels(51)}},
            50,
            {"Shows the first 50 channels; there are more."}},
           {"whole", {{"items", channels(2)}, {"pageInfo", {{"totalResults", 2}}}}, 2, {}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kApisHost, kChannelsPath, FakeReply::json(c.reply));
    const Listing listing = listed(connector, context());
    EXPECT_EQ(listing.projects.size(), c.shown);
    EXPECT_EQ(listing.cutNotes, c.notes);
  }
}

TEST_F(YouTubeTest, ListingsWithoutChannelsAndFailedListings) {
  for (const Json& reply :
       {Json{{"items", Json::array()}}, Json::object(), Json{{"items", {{{"id", "a"}}, 1}}}}) {
    fake().reset();
    fake().reply("GET", kApisHost, kChannelsPath, FakeReply::json(reply));
    EXPECT_TRUE(connector.listProjects(context()).empty()) << reply.dump();
  }
  for (const ExpectedError& c : mappedFailures("YouTube")) {
    fake().reset();
    fake().reply("GET", kApisHost, kChannelsPath, c.reply);
    expectError(thrownError([&] { connector.listProjects(context()); }), c);
  }
}

}  // namespace morvi::youtube_test
