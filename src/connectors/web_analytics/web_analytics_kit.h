#pragma once

// What the web analytics connectors share: reading the page and referrer addresses services report
// as list labels, and ordering top lists. Nothing here keeps state or fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/query_result.h"

namespace morvi::WebAnalyticsKit {

// The path of a page address ("https://example.com/blog?x=1" → "/blog", a relative "blog/post"
// stays itself), "/" when the address has none; none when the text does not read as an address.
std::optional<std::string> pagePath(std::string_view address);

// The host of an address ("https://news.example/a" → "news.example"); none when the text does not
// read as an address or names no host.
std::optional<std::string> hostOf(std::string_view address);

// Rows by value, largest first, rows of equal value keeping their order; at most `cap` of them.
std::vector<Row> ranked(std::vector<Row> rows, size_t cap);

}  // namespace morvi::WebAnalyticsKit
