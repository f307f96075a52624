#pragma once

// Reading a listing that a service splits into pages, the same way for every connector: by
// cursor, by page number or by next link, never past a page cap, never sending the source's
// credentials to a host other than the service's own, and handing each page to the caller as it
// arrives so that a listing holds one page at a time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi {

enum class PageBy {
  cursor,  // each page names the cursor the next request sends under `param`
  number,  // requests send the page number under `param`, counting from `firstPage`
  link,    // each page names the next page's whole address
};

struct PagerPlan {
  PageBy by = PageBy::link;
  std::string url;    // the first page
  QueryItems query;   // sent with every request by cursor or number; by link only with the first
  std::string param;  // the query name of the cursor or the page number
  int firstPage = 1;
  std::string host;  // by link: the next address must be https on this host, else the listing ends cut
  int maxPages = 1;
};

// Why a listing ended: at the service's end, or short of it while the service had more.
enum class ListingStop {
  whole,     // the service had no more
  cap,       // the page cap stopped it
  repeated,  // the service repeated a page, a cursor, a link or only items already read
  overfull,  // a page held more items than asked for
  lost,      // the service named no next page that may be followed (none, or one off its host)
};

// A listing's items kept whole (a list of projects, short enough to hold), whether it ended cut
// while the service had more, and the count the service gave of all of them, when it gave one.
struct ListedItems {
  std::vector<Json> items;
  bool cut = false;
  std::optional<double> total;
};

// What a page says of the one after it.
struct PageStep {
  std::string next;  // the cursor or the link of the next page
  bool more = false;
  ListingStop stop = ListingStop::whole;  // not whole: the listing ends here, short of its end

  // No page follows.
  static PageStep end() { return {}; }
  // The next page's cursor or link; none or an empty text ends the listing.
  static PageStep to(const std::optional<std::string>& next) {
    return next && !next->empty() ? PageStep{.next = *next, .more = true} : end();
  }
  // Paging by number: another page follows.
  static PageStep another() { return {.more = true}; }
  // The page no longer follows the paging asked for (more items than asked, none new, no way to
  // the next page it announces): what comes after it cannot be trusted to be the rest of the
  // listing.
  static PageStep cutShort(ListingStop why) { return {.stop = why}; }
};

// Asks for one page (the address and the query of that request) and gives its reply.
using PageFetch = std::function<Json(const std::string& url, const QueryItems& query)>;
// Takes one page into what the caller keeps (counts, sums, rows) and says where the next one is;
// the page is dropped as soon as this returns.
using PageVisit = std::function<PageStep(const Json& page)>;

// Reads the listing page by page until a page announces none, and says why it stopped: whole, or
// cut while the service still had more: at the cap (a cap below 1 reads nothing), at a next
// address off the service's host (lost), at a page its visit cut short (the visit's reason), or
// where a service paged by cursor or link repeats itself (PageTrail). A failing fetch throws out
// of the listing.
ListingStop readListing(const PagerPlan& plan, const PageFetch& fetch, const PageVisit& visit);
// The same; true when the listing ended cut.
bool readPages(const PagerPlan& plan, const PageFetch& fetch, const PageVisit& visit);

// Keeps at most `asked` of a page's items; true when the page held more. A service that sends
// more than it was asked for no longer pages as asked, and keeping it all would grow without
// bound: its visit ends the listing with PageStep::cutShort().
bool keepAsked(std::vector<std::reference_wrapper<const Json>>& items, size_t asked);

// What a listing paged by cursor or link has read, to see the service repeat itself: a page it
// has read before (the service ignored the cursor or link it was sent) is not taken again, and a
// cursor or link it has followed before is not followed again. Either ends the listing cut, as
// what the service gives after it cannot be trusted to be the rest of the listing.
class PageTrail {
 public:
  // True when the page differs from every page read before; only a digest of each is kept, taken
  // from the parsed page in place (a page can be tens of megabytes: no copy of it is made).
  bool freshPage(const Json& page);
  // True when the cursor or link was not followed before.
  bool freshNext(const std::string& next);

 private:
  std::unordered_set<size_t> pages_;
  std::unordered_set<std::string> nexts_;
};

// The ids of the items a listing has taken, for services whose paging can repeat itself: an item
// a later page brings again is taken once.
class SeenIds {
 public:
  // True when the item is new: its id under `key` (a text or a whole number) was not seen before,
  // or it has none to compare.
  bool fresh(const Json& item, std::string_view key = "id");
  // The page's new items, in its order. A page that held items and gives none brings nothing new:
  // a service paged by number repeats itself there, and its visit ends the listing cut.
  template <typename Items>
  std::vector<std::reference_wrapper<const Json>> freshOf(const Items& items, std::string_view key = "id") {
    std::vector<std::reference_wrapper<const Json>> found;
    for (const Json& item : items) {
      if (fresh(item, key)) found.emplace_back(item);
    }
    return found;
  }

 private:
  std::unordered_set<std::string> ids_;
};

// True when the address parses, is https on the default port, carries no user info and names
// exactly `host` (in any case).
bool isOnServiceHost(std::string_view address, std::string_view host);

}  // namespace morvi
