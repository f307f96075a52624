#include "connectors/shared/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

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

  EXPECT_FALSE(readPages(plan, pages.fetch(), byCursor));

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

  const bool cut = readPages(plan, pages.fetch(), [](const Json& page) {
    return page["more"].get<bool>() ? PageStep::another() : PageStep::end();
  });

  EXPECT_FALSE(cut);
  EXPECT_EQ(pages.asked, (std::vector<Asked>{{"https://api.example.com/sales", {{"page", "0"}}},
                                             {"https://api.example.com/sales", {{"page", "1"}}}}));
}

// A link the pager will not follow ends the listing cut: the service still had a page.
TEST(PagerTest, FollowsNextLinksOnlyOnTheServicesOwnHost) {
  struct Case {
    std::string next;
    size_t requests;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"https://API.example.com/v2/monitors?cursor=b", 2, false},
      {"https://evil.example.net/v2/monitors?cursor=b", 1, true},
      {"http://api.example.com/v2/monitors?cursor=b", 1, true},
      {"https://api.example.com:8443/v2/monitors?cursor=b", 1, true},
      {"https://user@api.example.com/v2/monitors?cursor=b", 1, true},
      {"/v2/monitors?cursor=b", 1, true},
  };
  for (const Case& c : cases) {
    ScriptedPages pages{.replies = {{{"next", c.next}}, Json::object()}};
    const PagerPlan plan{.by = PageBy::link,
                         .url = "https://api.example.com/v2/monitors",
                         .query = {{"per_page", "50"}},
                         .host = "api.example.com",
                         .maxPages = 5};

    const bool cut = readPages(plan, pages.fetch(), [](const Json& page) {
      return PageStep::to(page.contains("next") ? std::optional(page["next"].get<std::string>())
                                                : std::nullopt);
    });

    EXPECT_EQ(cut, c.cut) << c.next;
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

    size_t visited = 0;
    const bool cut = readPages(plan, pages.fetch(), [&](const Json& page) {
      ++visited;
      return byCursor(page);
    });

    EXPECT_EQ(visited, c.pagesRead) << c.maxPages;
    EXPECT_EQ(pages.asked.size(), c.pagesRead) << c.maxPages;
    EXPECT_EQ(cut, c.cut) << c.maxPages;
  }
}

TEST(PagerTest, APageItsVisitCutsShortEndsTheListingCut) {
  ScriptedPages pages{.replies = {{{"next_cursor", "b"}}, {{"next_cursor", "c"}}, Json::object()}};
  const PagerPlan plan{
      .by = PageBy::cursor, .url = "https://api.example.com/x", .param = "cursor", .maxPages = 5};

  const bool cut = readPages(plan, pages.fetch(), [&](const Json& page) {
    return page["next_cursor"] == "c" ? PageStep::cutShort(ListingStop::overfull) : byCursor(page);
  });

  EXPECT_TRUE(cut);
  EXPECT_EQ(pages.asked.size(), 2u);
}

// A service that repeats itself by cursor or link ends the listing cut, and what it repeats is
// taken once.
TEST(PagerTest, ACursorOrLinkTheServiceRepeatsEndsTheListingCut) {
  const auto page = [](std::vector<std::string> ids, std::string next) {
    return Json{{"ids", std::move(ids)}, {"next", std::move(next)}};
  };
  const std::string second = "https://api.example.com/v1/items?cursor=c2";
  const std::string third = "https://api.example.com/v1/items?cursor=c3";
  struct Case {
    std::string name;
    PageBy by;
    std::vector<Json> replies;
    std::vector<std::string> taken;
  };
  const std::vector<Case> cases = {
      {"cursor ignored", PageBy::cursor, {page({"a", "b"}, "c2"), page({"a", "b"}, "c2")}, {"a", "b"}},
      {"cursor named again at once",
       PageBy::cursor,
       {page({"a", "b"}, "c2"), page({"c"}, "c2")},
       {"a", "b", "c"}},
      {"cursor named again two pages on",
       PageBy::cursor,
       {page({"a", "b"}, "c2"), page({"c"}, "c3"), page({"d"}, "c2")},
       {"a", "b", "c", "d"}},
      {"cursor's page given again two pages on",
       PageBy::cursor,
       {page({"a", "b"}, "c2"), page({"c"}, "c3"), page({"a", "b"}, "c2")},
       {"a", "b", "c"}},
      {"link ignored", PageBy::link, {page({"a"}, second), page({"a"}, second)}, {"a"}},
      {"link named again two pages on",
       PageBy::link,
       {page({"a"}, second), page({"b"}, third), page({"c"}, second)},
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // Past the replies the service has the listing's last page, which a listing that follows the
    // repeat would read.
    ScriptedPages pages{.replies = c.replies};
    pages.replies.push_back(page({"z"}, ""));
    const PagerPlan plan{.by = c.by,
                         .url = "https://api.example.com/v1/items",
                         .param = "cursor",
                         .host = "api.example.com",
                         .maxPages = 40};
    std::vector<std::string> taken;

    const bool cut = readPages(plan, pages.fetch(), [&](const Json& reply) {
      for (const Json& id : reply["ids"]) taken.push_back(id.get<std::string>());
      return PageStep::to(reply["next"].get<std::string>());
    });

    EXPECT_TRUE(cut) << c.name;
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(pages.asked.size(), c.replies.size()) << c.name;
  }
}

TEST(PagerTest, KeepsNoMoreItemsThanThePageWasAskedFor) {
  const Json page = {{"data", {{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}}};
  struct Case {
    size_t asked;
    size_t kept;
    bool over;
  };
  for (const Case& c : std::vector<Case>{{2, 2, true}, {3, 3, false}, {100, 3, false}}) {
    auto items = JsonAccess::array(page, "data");

    EXPECT_EQ(keepAsked(items, c.asked), c.over) << c.asked;
    ASSERT_EQ(items.size(), c.kept) << c.asked;
    EXPECT_EQ(items.front().get(), page["data"][0]) << c.asked;
  }
}

TEST(PagerTest, AnItemIsFreshOnceByItsTextOrWholeNumberId) {
  SeenIds seen;
  EXPECT_TRUE(seen.fresh({{"id", "inc_1"}}));
  EXPECT_FALSE(seen.fresh({{"id", "inc_1"}, {"name", "again"}}));
  EXPECT_TRUE(seen.fresh({{"id", 7}}));
  EXPECT_FALSE(seen.fresh({{"id", 7}}));
  EXPECT_TRUE(seen.fresh({{"uuid", "u1"}}, "uuid"));
  EXPECT_FALSE(seen.fresh({{"uuid", "u1"}}, "uuid"));
  // Nothing to compare: each one counts.
  EXPECT_TRUE(seen.fresh({{"name", "no id"}}));
  EXPECT_TRUE(seen.fresh({{"name", "no id"}}));
  EXPECT_TRUE(seen.fresh({{"id", nullptr}}));
  EXPECT_TRUE(seen.fresh({{"id", nullptr}}));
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
