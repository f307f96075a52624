#include <gtest/gtest.h>

#include <string>

#include "core/support/http_address.h"

namespace morvi {
namespace {

TEST(HttpAddressTest, BuildingGivesBackTheSameBytes) {
  for (const std::string text :
       {"https://u:p@h.service.test:8443/a/%2f/b?b=2&a=%C3%A9&a=1#frag", "http://[::1]:80/x", "HTTPS://Host.Test",
        "mailto:someone@service.test", "/relative/path?q=1", "https://h.test/a[0]?page[size]=1&f={x}|y"}) {
    SCOPED_TRACE(text);
    const auto address = HTTPAddress::parse(text);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->build(), text);
  }
}

TEST(HttpAddressTest, SplitsIntoComponents) {
  const auto address = HTTPAddress::parse("HTTPS://user@[::1]:8443/p?q#f");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->schemeName(), "https");
  EXPECT_EQ(address->userInfo, "user");
  EXPECT_EQ(address->host, "[::1]");
  EXPECT_EQ(address->hostName(), "::1");
  EXPECT_EQ(address->effectivePort(), 8443);
  EXPECT_EQ(address->path, "/p");
  EXPECT_EQ(address->query, "q");
  EXPECT_EQ(address->fragment, "f");

  EXPECT_EQ(HTTPAddress::parse("http://h.test")->effectivePort(), 80);
  EXPECT_EQ(HTTPAddress::parse("https://h.test:/x")->effectivePort(), 443);
  EXPECT_FALSE(HTTPAddress::parse("service.test/v1")->host.has_value());
}

TEST(HttpAddressTest, RefusesTextThatCannotBeAnAddress) {
  for (const std::string text : {"", "a b", "https://h.test/a b", "https://h.test/\t", "https://h.test/caf\xC3\xA9",
                                 "https://h.test/%", "https://h.test/%4", "https://h.test/%zz", "https://h.test:65536/",
                                 "https://h.test:8x/", "http://[::1/x", "http://[::1]x/", "https://h<i>.test/",
                                 "https://h.test/\\x", "https://ex{a}mple.test/"}) {
    EXPECT_FALSE(HTTPAddress::parse(text).has_value()) << text;
  }
}

TEST(HttpAddressTest, ResolvesReferencesAsBrowsersDo) {
  const auto base = HTTPAddress::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  const struct {
    std::string reference;
    std::string target;
  } cases[] = {
      {"g", "http://a/b/c/g"},           {"./g", "http://a/b/c/g"},        {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},              {"//g", "http://g"},              {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},       {"#s", "http://a/b/c/d;p?q#s"},   {"", "http://a/b/c/d;p?q"},
      {"..", "http://a/b/"},             {"../g", "http://a/b/g"},         {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},            {"g/../h", "http://a/b/c/h"},     {"https://other:8/x", "https://other:8/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const auto reference = HTTPAddress::parse(c.reference);
    if (c.reference.empty()) {
      EXPECT_FALSE(reference.has_value());
      continue;
    }
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(base->resolve(*reference).build(), c.target);
  }
  EXPECT_EQ(HTTPAddress::parse("https://h.test")->resolve(*HTTPAddress::parse("next")).build(), "https://h.test/next");
}

}  // namespace
}  // namespace morvi
