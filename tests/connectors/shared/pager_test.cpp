#include "connectors/shared/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/morvi_error.h"

namespace morvi::pager_test {

// One request the pager made.
struct Asked {
  std::string url;
  QueryItems query;

  bool operator==(const Asked&) const = default;
};

// Answers requests from `replies` in turn and keeps what was asked.
struct ScriptedPages {
  std::vector<Json> replies;
  std::vector<Asked> asked;

  PageFetch fetch() {
    return [this](const std::string& url, const QueryItems& query) {
      asked.push_back({url, query});
      return replies.at(asked.size() - 1);
    };
  }
};

PageStep byCursor(const Json& page) {
  return PageStep::to(page.contains("next_cursor") ? std::optional(page["next_cursor"].get<std::string>())
                                                   : std::nullopt);
}

TEST(PagerTest, SendsEachCursorWithTheListingsQuery) {
  ScriptedPages pages{.replies = {{{"next_cursor", "c2"}}, {{"next_cursor", "c3"}}, {{"next_cursor", ""}}}};
  const PagerPlan plan{.by = PageBy::cursor,
                       .url = "https://api.example.com/v1/items",
                       .query = {{"limit", "100"}},
                       .param = "starting_after",
                       .maxPages = 10};

  const Pages read = readPages(plan, pages.fetch(), byCursor);

  EXPECT_EQ(read.pages.size(), 3u);
  EXPECT_FALSE(read.cut);
  EXPECT_EQ(pages.asked,
            (std::vector<Asked>{
                {"https://api.example.com/v1/items", {{"limit", "100"}}},
                {"https://api.example.com/v1/items", {{"limit", "100"}, {"starting_after", "c2"}}},
                {"https://api.example.com/v1/items", {{"limit", "100"}, {"starting_after", "c3"}}},
            }));
}

TEST(PagerTest, CountsPagesFromTheFirstNumberWhileAPageSaysMoreFollow) {
  ScriptedPages pages{.replies = {{{"more", true}}, {{"more", false}}}};
  const PagerPlan plan{.by = PageBy::number,
                       .url = "https://api.example.com/sales",
                       .param = "page",
                       .firstPage = 0,
                       .maxPages = 5};

  const Pages read = readPages(plan, pages.fetch(), [](const Json& page) {
    return page["more"].get<bool>() ? PageStep::another() : PageStep::end();
  });

  EXPECT_FALSE(read.cut);
  EXPECT_EQ(pages.asked, (std::vector<Asked>{{"https://api.example.com/sales", {{"page", "0"}}},
                                             {"https://api.example.com/sales", {{"page", "1"}}}}));
}

TEST(PagerTest, FollowsNextLinksOnlyOnTheServicesOwnHost) {
  struct Case {
    std::string next;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"https://API.example.com/v2/monitors?cursor=b", 2},
      {"https://evil.example.net/v2/monitors?cursor=b", 1},
      {"http://api.example.com/v2/monitors?cursor=b", 1},
      {"https://api.example.com:8443/v2/monitors?cursor=b", 1},
      {"https://user@api.example.com/v2/monitors?cursor=b", 1},
      {"/v2/monitors?cursor=b", 1},
  };
  for (const Case& c : cases) {
    ScriptedPages pages{.replies = {{{"next", c.next}}, Json::object()}};
    const PagerPlan plan{.by = PageBy::link,
                         .url = "https://api.example.com/v2/monitors",
                         .query = {{"per_page", "50"}},
                         .host = "api.example.com",
                         .maxPages = 5};

    const Pages read = readPages(plan, pages.fetch(), [](const Json& page) {
      return PageStep::to(page.contains("next") ? std::optional(page["next"].get<std::string>())
                                                : std::nullopt);
    });

    EXPECT_FALSE(read.cut) << c.next;
    ASSERT_EQ(pages.asked.size(), c.requests) << c.next;
    // The first request carries the listing's query; a link carries its own.
    EXPECT_EQ(pages.asked[0].query, (QueryItems{{"per_page", "50"}}));
    if (c.requests == 2) EXPECT_EQ(pages.asked[1], (Asked{c.next, {}}));
  }
}

TEST(PagerTest, TheCapEndsTheListingAsCutOnlyWhenAPageStillFollows) {
  struct Case {
    int maxPages;
    size_t pagesRead;
    bool cut;
  };
  // Three pages exist; the last one announces none.
  for (const Case& c : std::vector<Case>{{0, 0, true}, {2, 2, true}, {3, 3, false}, {4, 3, false}}) {
    ScriptedPages pages{.replies = {{{"next_cursor", "b"}}, {{"next_cursor", "c"}}, Json::object()}};
    const PagerPlan plan{
        .by = PageBy::cursor, .url = "https://api.example.com/x", .param = "cursor", .maxPages = c.maxPages};

    const Pages read = readPages(plan, pages.fetch(), byCursor);

    EXPECT_EQ(read.pages.size(), c.pagesRead) << c.maxPages;
    EXPECT_EQ(pages.asked.size(), c.pagesRead) << c.maxPages;
    EXPECT_EQ(read.cut, c.cut) << c.maxPages;
  }
}

TEST(PagerTest, AFailingPageEndsTheListingWithItsError) {
  const PagerPlan plan{
      .by = PageBy::cursor, .url = "https://api.example.com/x", .param = "cursor", .maxPages = 3};
  int requests = 0;
  const PageFetch failing = [&](const std::string&, const QueryItems&) -> Json {
    if (++requests == 2) throw MorviError(MorviError::Kind::rateLimited, "Slow down.");
    return {{"next_cursor", "b"}};
  };

  EXPECT_THROW(readPages(plan, failing, byCursor), MorviError);
  EXPECT_EQ(requests, 2);
}

}  // namespace morvi::pager_test
