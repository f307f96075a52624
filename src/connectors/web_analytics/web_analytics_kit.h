#pragma once

// What the web analytics connectors share: reading the page and referrer addresses services report
// as list labels. Nothing here keeps state or fails.

#include <optional>
#include <string>
#include <string_view>

namespace morvi::WebAnalyticsKit {

// The path of a page address ("https://example.com/blog?x=1" → "/blog", a relative "blog/post"
// stays itself), "/" when the address has none; none when the text does not read as an address.
std::optional<std::string> pagePath(std::string_view address);

// The host of an address ("https://news.example/a" → "news.example"); none when the text does not
// read as an address or names no host.
std::optional<std::string> hostOf(std::string_view address);

}  // namespace morvi::WebAnalyticsKit
