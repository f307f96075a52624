/*
 * Checks the parts of the AdSense connector around its metrics: date parameters, the account list,
 * the parsing of a report and the errors that failed requests become. The tests queue replies on a
 * fake provider, call the connector or its helpers, and then compare both the result and the
 * requests the fake recorded. Resetting the fake drops earlier replies and records, so one test
 * can run several cases.
 */
#include <gtest/gtest.h>

#include "connectors/ads/adsense/adsense_fixture.h"

namespace morvi::adsense_test {

using namespace morvi::test;

TEST_F(AdSenseTest, DateParamsReadTheDayInTheZone) {
  const TimeZone utc = Days::utc();
  // One hour past midnight still gives the 7th, since the moment is reduced to the day that holds
  // it. Month and day carry no leading zero.
  EXPECT_EQ(adsense::dateParams("startDate", *Days::date("2026-03-07", utc) + 3600, utc),
            (QueryItems{{"startDate.year", "2026"}, {"startDate.month", "3"}, {"startDate.day", "7"}}));
  // 23:30 UTC on October 31 is 08:30 on November 1 in Tokyo, so the zone changes both the month
  // and the day.
  const double lateEvening = *Days::date("2026-10-31", utc) + 23.5 * 3600;
  EXPECT_EQ(adsense::dateParams("endDate", lateEvening, *Days::zone("Asia/Tokyo")),
            (QueryItems{{"endDate.year", "2026"}, {"endDate.month", "11"}, {"endDate.day", "1"}}));
  EXPECT_EQ(connector.dashboardURL(project("x"), SourceRecord{}), "https://www.google.com/adsense/");
  EXPECT_EQ(connector.info().limits.minIntervalMinutes, 60);
  EXPECT_TRUE(connector.info().fields.empty());
}

// An account needs a text name that starts with "accounts/" and has an id after it. Of the eight
// entries, the closed one and four with unusable names are dropped. A state the connector does not
// know keeps the account in the list.
TEST_F(AdSenseTest, ListsAccountsThatAreNotClosed) {
  fake().reply(
      "GET", kAdSenseHost, "/v2/accounts",
      FakeReply::json({{"accounts",
                        {{{"name", "accounts/pub-1"},
                          {"displayName", "Blog"},
                          {"state", "READY"},
                          {"timeZone", {{"id", "Europe/Rome"}}}},
                         {{"name", "accounts/pub-2"}, {"state", "CLOSED"}},
                         {{"name", "accounts/pub-3"}, {"state", "NEEDS_ATTENTION"}, {"timeZone", "UTC"}},
                         {{"name", "pub-4"}},
                         {{"name", 5}},
                         {{"displayName", "no name"}},
                         {{"name", "accounts/"}},
                         {{"name", "accounts/pub-6"}, {"state", "SOMETHING_NEW"}}}}}));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].externalId, "pub-1");
  EXPECT_EQ(projects[0].name, "Blog");
  EXPECT_EQ(projects[0].detail, "pub-1");
  EXPECT_EQ(projects[0].meta, (StringMap{{"timeZone", "Europe/Rome"}}));
  // Without a display name the id serves as the name. This account's zone is plain text and not an
  // object with an id, so it is left out of the metadata.
  EXPECT_EQ(projects[1].name, "pub-3");
  EXPECT_EQ(projects[1].detail, "pub-3 \u00B7 needs attention in AdSense");
  EXPECT_TRUE(projects[1].meta.empty());
  EXPECT_EQ(projects[2].externalId, "pub-6");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.sense");

  fake().reset();
  // A reply without an accounts list means no accounts and is not an error.
  fake().reply("GET", kAdSenseHost, "/v2/accounts", FakeReply::json(Json::object()));
  EXPECT_TRUE(connector.listProjects(context()).empty());
}

// Missing or wrongly typed parts become empty text or an empty row and keep their position,
// because cells belong to columns by index. The second header has no name, yet it must still fill
// a column or the earnings would move one place to the left.
TEST_F(AdSenseTest, ReportsAreParsedLoosely) {
  fake().reply(
      "GET", kAdSenseHost, "/v2/accounts/pub%2F..%2Fx%20y/reports:generate",
      FakeReply::json(
          {{"headers",
            {{{"name", "DOMAIN_NAME"}},
             {{"type", "METRIC_CURRENCY"}, {"currency", 7}},
             {{"name", "ESTIMATED_EARNINGS"}, {"type", "METRIC_CURRENCY"}, {"currencyCode", "EUR"}}}},
           {"rows", {{{"cells", {{{"value", "a.com"}}, {{"value", 3}}, Json::object()}}}, {{"other", 1}}}}}));
  const GoogleRequester google(context(), "AdSense");
  const auto report =
      adsense::report(google, "pub/../x y", adsCalendar().day(-1), adsCalendar().day(0), adsCalendar().zone(),
                      "DOMAIN_NAME", {"ESTIMATED_EARNINGS"}, {{"limit", "12"}});
  EXPECT_EQ(report.columns, (std::vector<std::string>{"DOMAIN_NAME", "", "ESTIMATED_EARNINGS"}));
  // The second header is the first of the currency type and has no usable code, so the EUR of the
  // third is not taken.
  EXPECT_FALSE(report.currency.has_value()) << "the first money header decides";
  EXPECT_EQ(report.rows, (std::vector<std::vector<std::string>>{{"a.com", "", ""}, {}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u) << "the account id stays one path segment";
  EXPECT_EQ(sent[0].query,
            "dateRange=CUSTOM&startDate.year=2026&startDate.month=3&startDate.day=9&endDate.year=2026&"
            "endDate.month=3&endDate.day=10&dimensions=DOMAIN_NAME&metrics=ESTIMATED_EARNINGS&limit=12");
}

TEST_F(AdSenseTest, FailuresFollowTheSharedMapping) {
  // The same body is sent with two statuses: 403 with a quota message counts as rate limiting,
  // while 401 stays a sign-in error and quotes the message.
  const auto quota = [](int status) {
    return FakeReply::json({{"error", {{"message", "Quota exceeded for reads"}}}}, status);
  };
  const std::vector<ExpectedError> cases{
      {quota(403), MorviError::Kind::rateLimited, "AdSense is rate limiting requests.", std::nullopt},
      {quota(401), MorviError::Kind::auth, "AdSense refused the credentials: Quota exceeded for reads",
       std::nullopt},
      {FakeReply::rateLimited("20"), MorviError::Kind::rateLimited, "AdSense is rate limiting requests.", 20},
      {FakeReply::text("down", 500), MorviError::Kind::provider, "AdSense answered 500.", std::nullopt},
      {FakeReply::text("<html>"), MorviError::Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json(Json::array()), MorviError::Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", kAdSenseHost, "/v2/accounts", c.reply);
    expectError(thrownError([&] { connector.listProjects(context()); }), c);
  }
}

}  // namespace morvi::adsense_test
