/*
 * Checks the Bing connector against queued fake replies: accepting an API key, turning refused or
 * broken replies into errors, listing sites and building the dashboard link. Requests go to the
 * fixture's fake, which is set up by method, host and path and records what was sent, so a test
 * can check both the result and the request behind it. bing::errorText and bing::day are called
 * directly with text and need no reply.
 */
#include "connectors/web_analytics/bing/bing_connector.h"

#include <gtest/gtest.h>

#include "connectors/web_analytics/bing/bing_api.h"
#include "support/analytics_connector_test.h"

namespace morvi::bing_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "ssl.bing.com";
constexpr const char* kSites = "/webmaster/api.svc/json/GetUserSites";

class BingConnectorTest : public AnalyticsConnectorTest {
 protected:
  // The key k1 belongs to the stored source, so listing sends apikey=k1, while connect takes its
  // key from the fields handed to it.
  BingConnectorTest() : AnalyticsConnectorTest("src-bing", Provider::bing, {{"apikey", "k1"}}, "site-1") {}

  BingConnector connector;
};

// A key made of blanks and line breaks is refused before a request goes out. Trimming touches the
// ends only: "  k 1\n" is stored as "k 1", and its inner space travels as %20.
TEST_F(BingConnectorTest, ConnectTrimsTheKeyAndCountsEverySite) {
  const MorviError blank = thrownError([&] { connector.connect({{"apikey", " \n "}}); });
  EXPECT_EQ(blank.kind(), Kind::invalid);
  EXPECT_EQ(blank.message(), "Paste the API key from Bing Webmaster Tools.");
  EXPECT_TRUE(fake().requests().empty());

  // Unverified sites count too, a single site takes the singular, and a null or absent "d" means
  // no sites rather than an error.
  const std::vector<std::pair<Json, std::string>> cases{
      {{{"d", {{{"Url", "https://a.example/"}}, {{"Url", "https://b.example/"}, {"IsVerified", false}}}}},
       "Key works. 2 sites found."},
      {{{"d", {{{"Url", "https://a.example/"}}}}}, "Key works. 1 site found."},
      {{{"d", nullptr}}, "Key works. 0 sites found."},
      {Json::object(), "Key works. 0 sites found."},
  };
  for (const auto& [reply, note] : cases) {
    // Without this reset the size check and requests()[0] below would still see the request of the
    // previous case.
    fake().reset();
    fake().reply("GET", kHost, kSites, FakeReply::json(reply));
    const Connected connected = connector.connect({{"apikey", "  k 1\n"}});
    EXPECT_EQ(connected.note, note);
    EXPECT_EQ(connected.account, "Bing Webmaster");
    EXPECT_EQ(connected.secrets, (StringMap{{"apikey", "k 1"}}));
    EXPECT_TRUE(connected.meta.empty());
    ASSERT_EQ(fake().requests().size(), 1u);
    EXPECT_EQ(fake().requests()[0].query, "apikey=k%201");
  }
}

TEST_F(BingConnectorTest, RepliesAreJudgedInBingsOwnWords) {
  // "InvalidApiKey" inside the first 300 bytes counts even when byte 300 falls inside a character.
  std::string cutInsideACharacter = "{\"ErrorCode\":\"InvalidApiKey\"," + std::string(270, ' ');
  // The opening text is 29 bytes, so 270 spaces bring it to 299. The first é then takes bytes 300
  // and 301, and a cut after 300 bytes splits it.
  cutInsideACharacter.resize(299, ' ');
  cutInsideACharacter += "\u00e9\u00e9}";
  // Status and body both matter. 400 and 403 mean a refused key even without the marker, while 500
  // needs it within the first 300 bytes; in the last case it starts at byte 301, so the error
  // stays a provider error. A success status is not enough either: a body that is not JSON, a bare
  // number and a 204 with a valid body all fail.
  const std::vector<ExpectedError> cases{
      {FakeReply::text("<html>"), Kind::provider, "Bing Webmaster Tools answered 200."},
      {FakeReply::connectionLost(), Kind::network, "No connection to ssl.bing.com."},
      {FakeReply::json(5), Kind::provider, "Bing Webmaster Tools answered 200."},
      {FakeReply::json({{"d", Json::array()}}, 204), Kind::provider, "Bing Webmaster Tools answered 204."},
      {FakeReply::text("InvalidApiKey", 500), Kind::auth, "Bing refused this API key."},
      {FakeReply::text(cutInsideACharacter, 500), Kind::auth, "Bing refused this API key."},
      {FakeReply::text("bad request", 400), Kind::auth, "Bing refused this API key."},
      {FakeReply::text("forbidden", 403), Kind::auth, "Bing refused this API key."},
      {FakeReply::text("payment", 402), Kind::provider, "Bing Webmaster Tools answered 402."},
      {FakeReply::text("ThrottleUser", 503), Kind::rateLimited,
       "Bing Webmaster Tools is rate limiting requests."},
      {FakeReply::rateLimited("60"), Kind::rateLimited, "Bing Webmaster Tools is rate limiting requests."},
      {FakeReply::text(std::string(300, 'x') + "InvalidApiKey", 500), Kind::provider,
       "Bing Webmaster Tools answered 500."},
  };
  expectConnectFailures(connector, kHost, kSites, {{"apikey", "k1"}}, cases);
}

TEST_F(BingConnectorTest, ErrorTextEndsOnAWholeCharacter) {
  const std::string ascii(299, 'a');
  struct Case {
    std::string body;
    std::string text;
  };
  // The limit is 300 bytes, not characters, and a character that would cross it is dropped whole.
  // After 297 letters € ends exactly on byte 300 and stays, while the "!" behind it goes.
  const std::vector<Case> cases{
      {"short", "short"},
      {std::string(400, 'b'), std::string(300, 'b')},
      {ascii + "\u00e9", ascii},                                  // é takes bytes 300 and 301
      {std::string(298, 'a') + "\u20ac", std::string(298, 'a')},  // € takes bytes 299 to 301
      {std::string(297, 'a') + "\u20ac!", std::string(297, 'a') + "\u20ac"},
      {"ok \xff then", ""},  // ill-formed bytes do not decode
  };
  for (const Case& c : cases) EXPECT_EQ(bing::errorText(c.body), c.text) << c.body.size();
}

// Twelve hours are added before the UTC date is taken: 08:00 becomes 20:00 on the same day, but
// 13:00 becomes 01:00 on the next.
TEST_F(BingConnectorTest, MicrosoftDatesCountTwelveHoursLaterWithCheckedDigits) {
  struct Case {
    std::string text;
    // Unset when the text must be refused instead of yielding a wrong day.
    std::optional<std::string> day;
  };
  // 1747296000000 ms is 2025-05-15 08:00 UTC.
  const std::vector<Case> cases{
      {"/Date(1747296000000-0700)/", "2025-05-15"},
      {"/Date(1747314000000)/", "2025-05-16"},  // 13:00 UTC
      {"/Date(0)/", "1970-01-01"},
      {"/Date(-86400000)/", std::nullopt},
      {"2025-05-15", std::nullopt},
      {"/Date()/", std::nullopt},
      {"/Date(99999999999999999999999)/", std::nullopt},  // beyond 64 bits
      {"/Date(9223372036854775807)/", std::nullopt},      // beyond the calendar
      {"/Date(253402300799000)/", std::nullopt},          // the last second of 9999, plus twelve hours
  };
  for (const Case& c : cases) EXPECT_EQ(bing::day(c.text), c.day) << c.text;
}

// Four entries give three projects, because the one without a Url is dropped. Names lose the
// scheme and the trailing slash but keep a path, as in blog.example.org/news.
TEST_F(BingConnectorTest, ListsSitesInBingsOrder) {
  fake().reply("GET", kHost, kSites,
               FakeReply::json({{"d",
                                 {{{"Url", "https://www.example.com/"}, {"IsVerified", true}},
                                  {{"Url", "http://blog.example.org/news/"}, {"IsVerified", false}},
                                  {{"IsVerified", true}},
                                  {{"Url", "intranet"}, {"IsVerified", "no"}}}}}));
  const auto projects = connector.listProjects(at());
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].externalId, "https://www.example.com/");
  EXPECT_EQ(projects[0].name, "www.example.com");
  EXPECT_EQ(projects[0].detail, "");
  EXPECT_EQ(projects[0].meta, (StringMap{{"domain", "www.example.com"}}));
  EXPECT_EQ(projects[1].name, "blog.example.org/news");
  // A JSON false gives this note, whereas the text "no" on intranet leaves the detail blank.
  EXPECT_EQ(projects[1].detail, "Not verified");
  EXPECT_EQ(projects[2].name, "intranet");
  EXPECT_EQ(projects[2].detail, "");
  // A bare word is not a full address, so no domain is stored for it.
  EXPECT_TRUE(projects[2].meta.empty());
  EXPECT_EQ(fake().requests()[0].query, "apikey=k1");

  // The key is read from the context of the call, so clearing it there is enough for an auth
  // error, even right after a listing that worked.
  FetchContext keyless = at();
  keyless.secrets.clear();
  const MorviError error = thrownError([&] { connector.listProjects(keyless); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Bing key is missing.");
}

// Colons and slashes are escaped so that the site address stays one parameter value.
TEST_F(BingConnectorTest, DashboardLinkCarriesTheEncodedSite) {
  EXPECT_EQ(connector.dashboardURL(project("https://www.example.com/"), SourceRecord{}),
            "https://www.bing.com/webmasters/searchperf?siteUrl=https%3A%2F%2Fwww.example.com%2F");
}

}  // namespace morvi::bing_test
