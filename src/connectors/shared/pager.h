#pragma once

// Reading a listing that a service splits into pages, the same way for every connector: by
// cursor, by page number or by next link, never past a page cap, and never sending the source's
// credentials to a host other than the service's own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  std::string host;  // by link: the next address must be https on this host, else the listing ends
  int maxPages = 1;
};

// What a page says of the one after it.
struct PageStep {
  std::string next;  // the cursor or the link of the next page
  bool more = false;

  // No page follows.
  static PageStep end() { return {}; }
  // The next page's cursor or link; none or an empty text ends the listing.
  static PageStep to(const std::optional<std::string>& next) {
    return next && !next->empty() ? PageStep{.next = *next, .more = true} : end();
  }
  // Paging by number: another page follows.
  static PageStep another() { return {.more = true}; }
};

// Asks for one page (the address and the query of that request) and gives its reply.
using PageFetch = std::function<Json(const std::string& url, const QueryItems& query)>;
// Reads from a page where the next one is.
using PageStepReader = std::function<PageStep(const Json& page)>;

struct Pages {
  std::vector<Json> pages;  // in the order read
  bool cut = false;         // the cap ended the listing while a page still followed
};

// Reads the listing page by page until a page announces none, or the cap is met (then `cut`); a
// cap below 1 reads nothing and counts as cut. A failing fetch throws out of the listing.
Pages readPages(const PagerPlan& plan, const PageFetch& fetch, const PageStepReader& step);

// True when the address parses, is https on the default port, carries no user info and names
// exactly `host` (in any case).
bool isOnServiceHost(std::string_view address, std::string_view host);

}  // namespace morvi
