/*
 * Checks how request addresses are redirected to other servers by a table from host to base
 * address. One test parses the comma-separated setting into such a table, the next two apply
 * tables of their own, and the last relies on the table of the running process, which must hold a
 * * entry for the fake provider.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/http_rewrite.h"

namespace morvi {
namespace {

// The first = after the host separates it from the value, so a=b=c gives a and b=c. Pieces without
// a host or value are dropped, a repeated host keeps its last value, and blanks are not trimmed.
TEST(HttpRewriteTest, ParsesTheSettingPieceByPiece) {
  EXPECT_EQ(HTTP::parseRewrites(",,=x,h=,a=b=c"), (HTTP::RewriteTable{{"a", "b=c"}}));
  EXPECT_EQ(HTTP::parseRewrites("=a=b"), (HTTP::RewriteTable{{"a", "b"}}));
  EXPECT_EQ(HTTP::parseRewrites("h=http://one,g=http://g,h=http://two"),
            (HTTP::RewriteTable{{"g", "http://g"}, {"h", "http://two"}}));
  EXPECT_EQ(HTTP::parseRewrites(" h = x "), (HTTP::RewriteTable{{" h ", " x "}}));
  EXPECT_EQ(HTTP::parseRewrites("http://127.0.0.1:8080"), HTTP::RewriteTable{});
  EXPECT_EQ(HTTP::parseRewrites(""), HTTP::RewriteTable{});
}

// A listed host is replaced, port included, by its base address; other hosts go to the * entry
// with their name as first path segment. The lookup minds case, so API.service.test falls to *.
// Loopback addresses, texts without a host and hosts whose base cannot be read stay as they are.
TEST(HttpRewriteTest, AListedHostTakesTheBaseAddress) {
  const HTTP::RewriteTable table = {{"api.service.test", "http://127.0.0.1:8080/mock"},
                                    {"ports.service.test", "http://mock.test"},
                                    {"bad.service.test", "http://bad host"},
                                    {"*", "http://127.0.0.1:9000/all"}};
  const struct {
    std::string url;
    std::string rewritten;
  } cases[] = {
      {"https://api.service.test/api/x?y=1", "http://127.0.0.1:8080/mock/api/x?y=1"},
      {"https://api.service.test/api/x?b=%2f&a=1#top", "http://127.0.0.1:8080/mock/api/x?b=%2f&a=1#top"},
      {"https://ports.service.test:8443/p", "http://mock.test/p"},
      {"https://bad.service.test/p", "https://bad.service.test/p"},
      {"https://other.service.test:444/v1/a?b=%20&a=1", "http://127.0.0.1:9000/all/other.service.test/v1/a?b=%20&a=1"},
      {"https://other.service.test", "http://127.0.0.1:9000/all/other.service.test/"},
      {"https://API.service.test/x", "http://127.0.0.1:9000/all/API.service.test/x"},
      {"http://127.0.0.1:5000/x", "http://127.0.0.1:5000/x"},
      {"http://localhost/x", "http://localhost/x"},
      {"http://[::1]:5000/x", "http://[::1]:5000/x"},
      {"service.test/no/host", "service.test/no/host"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTP::rewritten(c.url, table), c.rewritten) << c.url;
}

TEST(HttpRewriteTest, WithoutAnyHostOnlyListedHostsMove) {
  const HTTP::RewriteTable table = {{"api.service.test", "http://127.0.0.1:8080"}};
  EXPECT_EQ(HTTP::rewritten("https://api.service.test/x", table), "http://127.0.0.1:8080/x");
  EXPECT_EQ(HTTP::rewritten("https://other.service.test/x", table), "https://other.service.test/x");
}

TEST(HttpRewriteTest, TheProcessTableSendsEveryHostToTheFakeProvider) {
  // Without this entry the at call below would throw, and requests for invented hosts would not
  // reach the fake provider.
  EXPECT_EQ(HTTP::rewrites().count("*"), 1u);
  EXPECT_EQ(HTTP::rewritten("https://api.service.test/x?a=1"), HTTP::rewrites().at("*") + "/api.service.test/x?a=1");
}

}  // namespace
}  // namespace morvi
