/*
 * Checks how an icon for a site is found, recognised and stored. The first tests call the helpers
 * directly: a site becomes a host, a key becomes a file name, bytes become a format and a page
 * becomes a ranked list of links. The FaviconsFetch tests run the whole path against a shared fake
 * provider and a temporary home: fetch() asks for the page, tries its links best first or falls
 * back to /favicon.ico, and stores the first acceptable body. The fake's request log is compared
 * as a list, so the order of requests matters as much as the result.
 */
#include "core/services/favicons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_provider.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// A body of `size` bytes beginning with `head`.
std::string body(std::string head, size_t size) {
  head.resize(size, 'x');
  return head;
}
std::string png(size_t size = 100) {
  return body("\x89PNG\r\n\x1A\n", size);
}
std::string ico(size_t size = 100) {
  // The s suffix keeps the NUL bytes. As a plain literal the head would end before its first byte
  // and come out empty.
  return body("\0\0\x01\0"s, size);
}

test::FakeReply image(std::string data, std::string type = "image/png") {
  return test::FakeReply{.body = std::move(data), .headers = {{"Content-Type", std::move(type)}}};
}

TEST(Favicons, HostComesFromWhateverAProviderCallsASite) {
  struct Case {
    std::optional<std::string> site;
    std::optional<std::string> want;
  };
  // Scheme, path, port and the sc-domain: prefix are dropped, surrounding space including U+00A0
  // is trimmed, and the host is lowercased. A name without a dot, or with an inner space, an
  // underscore or a non-ASCII letter, gives no host instead of a repaired one.
  const Case cases[] = {
      {"  HTTPS://WWW.Example.COM/Path?q=1#top \n", "www.example.com"},
      {"sc-domain:example.org", "example.org"},
      {"example.com:8080", "example.com"},
      {"\u00A0shop.example.co.uk/", "shop.example.co.uk"},
      {"ftp://files.example.net", "files.example.net"},
      {"localhost", std::nullopt},
      {"exa mple.com", std::nullopt},
      {"ex_ample.com", std::nullopt},
      {"b\u00FCcher.de", std::nullopt},
      {"https://", std::nullopt},
      {" ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site.value_or("(none)"));
    EXPECT_EQ(Favicons::host(c.site), c.want);
  }
}

TEST(Favicons, FileNameIsAHashOfTheKeyThatStaysInTheFolder) {
  const std::string name = Favicons::fileName("example.com", "png");
  EXPECT_EQ(name, Favicons::fileName("example.com", "png"));
  // The first 16 characters depend on the key alone, so icons of one key share a stem whatever
  // their type.
  EXPECT_EQ(name.substr(0, 16), Favicons::fileName("example.com", "svg").substr(0, 16));
  EXPECT_NE(name, Favicons::fileName("example.org", "png"));
  // First 8 bytes of SHA-256("abc").
  EXPECT_EQ(Favicons::fileName("abc", "ico"), "ba7816bf8f01cfea.ico");
  // A name is 16 hex digits, a dot and the extension, here 16 + 1 + 3 = 20 characters. Finding the
  // first non-hex character at index 16 shows that no slash, dot or NUL from the key gets into the
  // stem.
  for (const std::string& key : Strings{"../../etc/passwd", "/", "..", std::string("a\0b", 3), ""}) {
    const std::string stem = Favicons::fileName(key, "gif");
    ASSERT_EQ(stem.size(), 20u);
    EXPECT_EQ(stem.find_first_not_of("0123456789abcdef"), 16u) << key;
  }
}

TEST(Favicons, SniffsEachAcceptedFormatByItsBytes) {
  struct Case {
    const char* name;
    std::string data;
    std::string type;
    std::optional<std::string> want;
  };
  std::string svgCut(299, ' ');
  svgCut += "\xC3\xA9<svg";  // "é" straddles the 300th byte, "<svg" lies beyond it
  // 5 + 294 = 299 bytes come before "é", so a sample of 300 bytes ends after its first byte. That
  // half character must not make the whole sample count as invalid UTF-8.
  std::string svgStraddle = "<svg " + std::string(294, ' ') + "\xC3\xA9 xmlns='x'/>";
  // An empty type means that the bytes alone must decide; for SVG the declared type can settle it.
  // WebP needs more than the 12 bytes of its header, and a RIFF file of another kind is not
  // refused at once. The mark "<svg" counts only in valid UTF-8, so it does not help after a
  // broken sequence.
  const Case cases[] = {
      {"png", png(), "", "png"},
      {"ico", ico(), "", "ico"},
      {"jpeg", body("\xFF\xD8\xFF\xE0", 100), "image/jpeg", "jpg"},
      {"webp", body("RIFF\x10\0\0\0WEBPVP8 "s, 100), "", "webp"},
      {"webp of exactly 12 bytes", "RIFF\x04\0\0\0WEBP"s, "", std::nullopt},
      {"riff that is not webp", body("RIFF\x10\0\0\0WAVEfmt "s, 100), "", std::nullopt},
      {"riff goes on to the later checks", body("RIFF\x10\0\0\0WAVEfmt "s, 100), "image/svg+xml", "svg"},
      {"gif", body("GIF89a", 100), "", "gif"},
      {"svg by type", "<?xml version='1.0'?><x/>", "image/svg+xml", "svg"},
      {"type is case-sensitive", "<?xml version='1.0'?><x/>", "image/SVG+xml", std::nullopt},
      {"svg by body", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "text/plain",
       "svg"},
      {"svg mark beyond 300 bytes", svgCut, "", std::nullopt},
      {"valid svg whose 300th byte cuts a character", svgStraddle, "", "svg"},
      {"not utf-8", "\xC0\xAF<svg/>", "", std::nullopt},
      {"html", "<!doctype html><html><body>Not found</body></html>", "text/html", std::nullopt},
      {"json", "{\"error\":\"nope\"}", "application/json", std::nullopt},
      {"empty", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Favicons::looksLikeImage(c.data, c.type), c.want);
  }
}

TEST(Favicons, CandidatesAreRankedByKindSizeAndFormat) {
  const std::string page = R"(<html><head>
    <link rel='apple-touch-icon' sizes='180x180' href='/a.png'>
    <LINK REL='icon' type='image/svg+xml' href='/i.svg'>
    <link rel='icon' sizes='32x32' href='/f.ico'>
    <link
      rel = "icon"
      href = "f.png">
    <link rel='stylesheet' href='/s.css'>
  </head></html>)";
  // The touch icon leads with 60 + 45 = 105, followed by the SVG with 30 + 20 = 50. Relative links
  // resolve against the page address, so "f.png" lands under /blog/ while "/f.ico" starts at the
  // root.
  EXPECT_EQ(Favicons::candidates(page, "https://example.com/blog/"),
            (Strings{"https://example.com/a.png", "https://example.com/i.svg",
                     "https://example.com/blog/f.png", "https://example.com/f.ico"}));
}

TEST(Favicons, CandidateRulesForSizesAndLinks) {
  struct Case {
    const char* tag;
    Strings want;
  };
  // Every tag competes with a reference icon scoring 30 + 45 = 75 that comes first.
  const Case cases[] = {
      {"<link rel='icon' sizes='512x512' href='/c.png'>", {"/c.png", "/ref.png"}},          // 30 + 64
      {"<link rel='icon' sizes='180x180' href='/c.png'>", {"/ref.png", "/c.png"}},          // 75, later
      {"<link rel='mask-icon' sizes='x180' href='/c.svg'>", {"/c.svg", "/ref.png"}},        // 30 + 45 + 20
      {"<link rel='icon' sizes='+180' href='/c.svg'>", {"/c.svg", "/ref.png"}},             // sign allowed
      {"<link rel='icon' sizes='any' href='/c.svg'>", {"/ref.png", "/c.svg"}},              // 50
      {"<link rel='apple-touch-icon-precomposed' href='/C.SVG'>", {"/C.SVG", "/ref.png"}},  // 60 + 20
      {"<link rel=icon href=/c.png>", {"/ref.png"}},                                        // unquoted
      {"<link rel='icon' href=''>", {"/ref.png"}},                                          // empty
      {"<link rel='icon' href='data:image/png;base64,AAAA'>", {"/ref.png"}},
      {"<link rel='icon' href='http://example.com/c.png'>", {"/ref.png"}},
      {"<link rel='icon' href='/c d.png'>", {"/ref.png"}},  // not an address
      {"<link rel='preload' href='/c.png'>", {"/ref.png"}},
      {"<link href='/c.png'>", {"/ref.png"}},
      {"<linker rel='icon' href='/c.png'>", {"/ref.png"}},
      {"<link data-rel='icon' href='//cdn.example.net/c.png'>", {"/ref.png", "//cdn.example.net/c.png"}},
  };
  // Equal scores keep page order, so a candidate needs more than 75 to go ahead of this tag. A
  // size of 180 adds 45, a quarter of it, whereas 512 adds 64 and not 128.
  const std::string reference = "<link rel='icon' sizes='180x180' href='/ref.png'>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Strings want;
    for (const auto& path : c.want) {
      want.push_back(path.starts_with("//") ? "https:" + path : "https://example.com" + path);
    }
    EXPECT_EQ(Favicons::candidates(reference + c.tag, "https://example.com/"), want);
  }
}

TEST(Favicons, ScansOnlyTheFirst200000Utf16Units) {
  const std::string tag = "<link rel='icon' href='/late.png'>";
  // Characters beyond U+FFFF count twice: 100,000 of them fill the window.
  std::string astral;
  for (int i = 0; i < 100'000; ++i) astral += "\U0001F600";
  EXPECT_TRUE(Favicons::candidates(astral + tag, "https://example.com/").empty());
  // Padding and tag together make exactly 200,000 units, so the closing > is the last one read.
  // One more space, as in the next check, pushes it out and leaves the tag unclosed.
  EXPECT_EQ(Favicons::candidates(std::string(200'000 - tag.size(), ' ') + tag, "https://example.com/"),
            Strings{"https://example.com/late.png"});
  EXPECT_TRUE(
      Favicons::candidates(std::string(200'001 - tag.size(), ' ') + tag, "https://example.com/").empty());
  // An unclosed tag ends the scan at once, however many follow.
  std::string open;
  for (int i = 0; i < 20'000; ++i) open += "<link ";
  EXPECT_TRUE(Favicons::candidates(open, "https://example.com/").empty());
}

// GoogleTest builds a new fixture for each test, so each gets its own home_. The fake provider is
// shared and has to be reset, or replies and requests from an earlier test would show up in the
// next.
class FaviconsFetch : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }
  static Strings paths() {
    Strings out;
    for (const auto& request : fake().requests()) out.push_back(request.host + request.path);
    return out;
  }
  static std::string stored(const std::string& name) { return test::readText(Favicons::folder() / name); }

  test::TempHome home_;
};

// Each link but the last fails for a different reason: a 404, an HTML body, and 60 bytes where 61
// is the least accepted. The search must move on after each of them, and the icon at the fourth
// link ends it.
TEST_F(FaviconsFetch, TriesTheBestFourLinksInOrderAndSkipsFaviconIco) {
  fake().reply("GET", "example.com", "/", test::FakeReply::text(R"(
    <link rel='apple-touch-icon' sizes='180x180' href='/a.png'>
    <link rel='icon' type='image/svg+xml' href='/i.svg'>
    <link rel='icon' sizes='32x32' href='/f.ico'>
    <link rel='icon' href='/f.png'>)"));
  fake().reply("GET", "example.com", "/a.png", test::FakeReply::text("gone", 404));
  // At 21 + 100 + 7 = 128 bytes this body is within the size window, so its content is what rules
  // it out.
  fake().reply("GET", "example.com", "/i.svg",
               image("<!doctype html><html>" + std::string(100, ' ') + "</html>", "text/html"));
  fake().reply("GET", "example.com", "/f.png", image(png(60)));
  fake().reply("GET", "example.com", "/f.ico", image(ico(), "image/x-icon"));

  const auto name = Favicons::fetch("example.com");
  EXPECT_EQ(name, Favicons::fileName("example.com", "ico"));
  EXPECT_EQ(paths(), (Strings{"example.com/", "example.com/a.png", "example.com/i.svg", "example.com/f.png",
                              "example.com/f.ico"}));
  EXPECT_EQ(fake().requests()[0].header("accept"), "text/html");
  EXPECT_EQ(stored(*name), ico());
}

TEST_F(FaviconsFetch, FallsBackToFaviconIco) {
  struct Case {
    const char* name;
    test::FakeReply page;
  };
  // In the third case the page does hold an icon link, but the stray bytes make it invalid UTF-8,
  // so /a.png must not be requested. Losing the connection on the page does not end the search
  // either.
  const Case cases[] = {
      {"no icon links", test::FakeReply::text("<html><link rel='stylesheet' href='/s.css'></html>")},
      {"page missing", test::FakeReply::text("nope", 404)},
      {"page not utf-8", test::FakeReply::text("<link rel='icon' href='/a.png'>\xFF\xFE")},
      {"no connection", test::FakeReply::connectionLost()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", "example.com", "/", c.page);
    fake().reply("GET", "example.com", "/favicon.ico", image(ico(), "image/vnd.microsoft.icon"));
    EXPECT_EQ(Favicons::fetch("example.com"), Favicons::fileName("example.com", "ico"));
    EXPECT_EQ(paths(), (Strings{"example.com/", "example.com/favicon.ico"}));
  }
}

TEST_F(FaviconsFetch, ReadsPagesCutInsideACharacter) {
  // The 300,000th byte falls inside "é": the page is still UTF-8 up to there.
  const std::string head = "<link rel='icon' href='/a.png'>";
  // The padding stops at 299,999 bytes, so \xC3 is the last byte kept and \xA9 is cut off. Unlike
  // the bad bytes in the fallback test, this damage comes from the cut itself and must not cost
  // the page its links.
  std::string page = head + std::string(300'000 - head.size() - 1, ' ') + "\xC3\xA9 and more";
  fake().reply("GET", "example.com", "/", test::FakeReply::text(page));
  fake().reply("GET", "example.com", "/a.png", image(png()));
  EXPECT_EQ(Favicons::fetch("example.com"), Favicons::fileName("example.com", "png"));
  EXPECT_EQ(paths(), (Strings{"example.com/", "example.com/a.png"}));
}

TEST_F(FaviconsFetch, NoIconAnywhereGivesNone) {
  fake().reply("GET", "example.com", "/", test::FakeReply::text("<html></html>"));
  fake().reply("GET", "example.com", "/favicon.ico",
               test::FakeReply::text("<html>not found</html>" + std::string(100, ' ')));
  EXPECT_EQ(Favicons::fetch("example.com"), std::nullopt);
  // A search without a result must not leave an empty folder behind.
  EXPECT_FALSE(std::filesystem::exists(Favicons::folder()));
}

TEST_F(FaviconsFetch, AFailedWriteEndsTheSearch) {
  // A regular file with this name keeps the folder from being created, so storing /a.png fails.
  // The icon at /b.png could not be stored either, so it must not be requested.
  test::writeText(home_.path() / "favicons", "a file where the folder belongs");
  fake().reply(
      "GET", "example.com", "/",
      test::FakeReply::text("<link rel='apple-touch-icon' href='/a.png'><link rel='icon' href='/b.png'>"));
  fake().reply("GET", "example.com", "/a.png", image(png()));
  fake().reply("GET", "example.com", "/b.png", image(png()));
  EXPECT_EQ(Favicons::fetch("example.com"), std::nullopt);
  EXPECT_EQ(paths(), (Strings{"example.com/", "example.com/a.png"}));
}

TEST_F(FaviconsFetch, DownloadKeepsBodiesInsideTheSizeWindow) {
  struct Case {
    size_t size;
    bool accepted;
  };
  // Both limits are exclusive: a body is kept when 60 < size < 600,000. The query in the address
  // below plays no part in finding the reply, which is registered by path.
  for (const Case& c : {Case{60, false}, Case{61, true}, Case{599'999, true}, Case{600'000, false}}) {
    SCOPED_TRACE(c.size);
    fake().reply("GET", "cdn.example.net", "/icon", image(png(c.size)));
    const auto name = Favicons::download("https://cdn.example.net/icon?v=2", "prj-1");
    if (c.accepted) {
      ASSERT_EQ(name, Favicons::fileName("prj-1", "png"));
      EXPECT_EQ(stored(*name), png(c.size));
    } else {
      EXPECT_EQ(name, std::nullopt);
    }
  }
}

TEST_F(FaviconsFetch, DownloadRefusesWhatIsNoIcon) {
  fake().reply("GET", "cdn.example.net", "/page",
               test::FakeReply::text("<html><body>" + std::string(100, 'x') + "</body></html>"));
  EXPECT_EQ(Favicons::download("https://cdn.example.net/page", "k"), std::nullopt);
  fake().reply("GET", "cdn.example.net", "/missing", test::FakeReply::text("gone", 404));
  EXPECT_EQ(Favicons::download("https://cdn.example.net/missing", "k"), std::nullopt);
  fake().reply("GET", "cdn.example.net", "/cut", test::FakeReply::connectionLost());
  EXPECT_EQ(Favicons::download("https://cdn.example.net/cut", "k"), std::nullopt);
  const size_t sent = fake().requests().size();
  EXPECT_EQ(Favicons::download("http://cdn.example.net/icon.png", "k"), std::nullopt);
  EXPECT_EQ(Favicons::download("HTTPS://cdn.example.net/icon.png", "k"), std::nullopt);
  EXPECT_EQ(fake().requests().size(), sent);
  EXPECT_FALSE(std::filesystem::exists(Favicons::folder()));
}

TEST_F(FaviconsFetch, KeysNeverLeaveTheFolderAndTypesKeepTheirOwnFiles) {
  fake().reply("GET", "cdn.example.net", "/a", image(png()));
  fake().reply(
      "GET", "cdn.example.net", "/b",
      image("<svg xmlns='http://www.w3.org/2000/svg'>" + std::string(40, ' ') + "</svg>", "image/svg+xml"));
  const auto first = Favicons::download("https://cdn.example.net/a", "../../outside");
  const auto second = Favicons::download("https://cdn.example.net/b", "../../outside");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->substr(0, 16), second->substr(0, 16));
  Strings names;
  for (const auto& entry : std::filesystem::directory_iterator(Favicons::folder())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory_iterator has no guaranteed order, so both lists are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  Strings want{*first, *second};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  EXPECT_FALSE(std::filesystem::exists(home_.path().parent_path().parent_path() / "outside"));
}

}  // namespace
}  // namespace morvi
