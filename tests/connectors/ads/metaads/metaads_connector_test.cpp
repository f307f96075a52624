/*
 * Exercises the Meta ads connector against scripted HTTP replies: catalog, connecting, account
 * listing, dashboard links, and the lower-level Graph helpers for errors, usage headers, insights
 * paging and conversions. A test queues replies on fake() by method, host and path, calls the
 * connector or a metaads function, then compares the result and often the recorded requests, down
 * to the exact order of the query items. Table-driven tests that script replies call
 * fake().reset() before each case, so replies and recorded requests from one case don't reach the
 * next. Failures are caught with thrownError and compared by kind, message and, where expectError
 * is used, retry delay.
 */
#include <gtest/gtest.h>

#include "connectors/ads/metaads/metaads_fixture.h"
#include "core/support/http.h"

namespace morvi::metaads_test {

using namespace morvi::test;

// The token travels as a query item, and the expected queries place it after all other items,
// including the paging cursor.
const std::string kTokenItem = std::string("access_token=") + kMetaToken;

// Pins the catalog that queries are checked against. The ids are compared as a vector, so their
// order counts as well as their presence.
TEST_F(MetaAdsTest, CatalogOffersDailyMetricsAndCampaigns) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "metaads");
  EXPECT_EQ(connectText(info.connect), "key");
  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) ids.push_back(metric.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"spend", "impressions", "clicks", "ctr", "cpc", "reach",
                                           "conversions"}));
  EXPECT_TRUE(connector.metric("cpc")->lowerIsBetter);
  // The first dimension offers three of the seven metrics. A list of a metric such as ctr must
  // therefore be refused, which the fetch tests check.
  EXPECT_EQ(info.dimensions.at(0).metrics, (std::vector<std::string>{"spend", "impressions", "clicks"}));
  EXPECT_EQ(info.limits.minIntervalMinutes, 30);
  ASSERT_EQ(info.fields.size(), 1u);
  EXPECT_TRUE(info.fields[0].secret);
}

// A successful connect makes three requests in this order: the user, the ad accounts, the
// permissions. The first gives the account name, the second the count in the note, and the third
// decides whether the note warns about write access.
TEST_F(MetaAdsTest, ConnectChecksTheTokenAndCountsAccounts) {
  struct Case {
    Json accounts;
    std::optional<FakeReply> permissions;
    std::string note;
  };
  // Starts with a space because it is appended straight after the sentence that counts the
  // accounts.
  const std::string changes =
      " This token can also change ads; one with only ads_read is safer. Morvilane only ever reads.";
  // No ads_management here: a granted business_management is enough to bring the warning, while
  // ads_read alone is what the warning recommends.
  const Json granted = page({{{"permission", "ads_read"}, {"status", "granted"}},
                             {{"permission", "business_management"}, {"status", "granted"}}});
  // The status matters as well as the name: a declined ads_management must not bring the warning.
  const Json declined = page({{{"permission", "ads_management"}, {"status", "declined"}}});
  // One account gives the singular "1 ad account", two the plural. In the last case the
  // permissions request fails with a 500, and connecting still succeeds without the warning,
  // because that request only feeds the note.
  for (const Case& c : std::vector<Case>{
           {Json::array({{{"account_id", "1"}}}), FakeReply::json(declined), "Reads 1 ad account."},
           {Json::array({{{"account_id", "1"}}, {{"account_id", "2"}}}), FakeReply::json(granted),
            "Reads 2 ad accounts." + changes},
           {Json::array({{{"account_id", "1"}}}), FakeReply::text("down", 500), "Reads 1 ad account."},
       }) {
    fake().reset();
    fake().reply("GET", kGraphHost, graph("me"), FakeReply::json({{"id", "9"}, {"name", "Ada Ads"}}));
    fake().reply("GET", kGraphHost, graph("me/adaccounts"), FakeReply::json(page(c.accounts)));
    fake().reply("GET", kGraphHost, graph("me/permissions"), *c.permissions);
    // The pasted token ends in a newline. The stored secret must equal the bare token, or the
    // newline would go into later requests.
    const Connected connected = connector.connect({{"key", std::string(kMetaToken) + "\n"}});
    EXPECT_EQ(connected.account, "Ada Ads");
    EXPECT_EQ(connected.secrets, (StringMap{{"key", kMetaToken}}));
    EXPECT_TRUE(connected.meta.empty());
    EXPECT_EQ(connected.note, c.note);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 3u);
    // The comma between field names is encoded as %2C, so comparing with a plain "id,name" would
    // fail.
    EXPECT_EQ(sent[0].query, "fields=id%2Cname&" + kTokenItem);
    EXPECT_EQ(sent[1].query, "fields=account_id&limit=100&" + kTokenItem);
    EXPECT_EQ(sent[2].query, kTokenItem);
    EXPECT_FALSE(sent[0].header("authorization").has_value());
  }
}

// Every refusal while connecting has the kind invalid, including those where Meta itself rejects
// the token. Elsewhere code 190 gives the kind auth; here the user is still entering the key, and
// the message tells them what to do about it.
TEST_F(MetaAdsTest, ConnectRefusals) {
  const std::string readable =
      "This token cannot read ad accounts. Generate one with the ads_read permission.";
  struct Case {
    std::string token;
    std::optional<FakeReply> accounts;  // none: no request at all
    std::string message;
  };
  // The first three tokens fail on their form: nothing left after trimming, 29 characters, and 34
  // characters with a blank inside. The other three pass that check and fail at the accounts
  // request: a 403, a 400 with code 190, and a valid but empty list.
  for (const Case& c : std::vector<Case>{
           {" \n", std::nullopt, "Paste a Meta access token."},
           {std::string(29, 'E'), std::nullopt, "That does not look like a Meta access token."},
           {"EAAG tokenwithablankinsideofit0123", std::nullopt,
            "That does not look like a Meta access token."},
           {kMetaToken, FakeReply::json({{"error", {{"message", "no"}}}}, 403), readable},
           {kMetaToken, FakeReply::json({{"error", {{"message", "expired"}, {"code", 190}}}}, 400), readable},
           {kMetaToken, FakeReply::json(page(Json::array())),
            "This token sees no ad accounts. Assign an ad account to the system user, then try again."},
       }) {
    SCOPED_TRACE(c.message);
    fake().reset();
    // Queued for every case, though the malformed tokens leave it unused. It has no name, which
    // doesn't matter because none of these cases gets as far as a result.
    fake().reply("GET", kGraphHost, graph("me"), FakeReply::json({{"id", "9"}}));
    if (c.accounts) fake().reply("GET", kGraphHost, graph("me/adaccounts"), *c.accounts);
    const MorviError error = thrownError([&] { connector.connect({{"key", c.token}}); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
    // Two requests are the user and the accounts. Permissions are not asked once the accounts
    // request has failed or come back empty.
    EXPECT_EQ(fake().requests().size(), c.accounts ? 2u : 0u);
  }
}

// Builds a Graph error body with the given status. The passed headers replace whatever headers
// FakeReply::json set, so the default argument leaves the reply with none.
FakeReply graphError(int status, const Json& error, StringMap headers = {}) {
  FakeReply reply = FakeReply::json({{"error", error}}, status);
  reply.headers = std::move(headers);
  return reply;
}

// Calls metaads::get directly to pin how a failed reply becomes an error kind. The code in the
// body can outweigh the status: a 400 is a rate limit with code 17 or 4, an auth failure with 190
// or 250, and a provider error with 100.
TEST_F(MetaAdsTest, GraphErrorsMapToTheirKinds) {
  const std::string long300(300, 'x');
  // Five minutes, which must come out as 300 seconds and win over the Retry-After of 30 sent
  // beside it. The header is in mixed case below and in lower case in the throttle test, so both
  // spellings have to be found.
  const std::string usage = Json{{"1", {{{"estimated_time_to_regain_access", 5}}}}}.dump();
  // A code may come as text, as "190" does, and a fraction is cut to its integer part, so 17.9
  // counts as 17. 4294967313 is 2^32 + 17: narrowing it to 32 bits before the range check would
  // turn it into 17 and report a rate limit. Meta's own message is cut to 160 characters, here
  // from 300, and a body that isn't JSON leaves just the status.
  const std::vector<ExpectedError> cases{
      {graphError(400, {{"code", 17}, {"message", "slow"}}), MorviError::Kind::rateLimited,
       "Meta is rate limiting requests.", std::nullopt},
      {graphError(400, {{"code", 4}}, {{"X-Business-Use-Case-Usage", usage}, {"Retry-After", "30"}}),
       MorviError::Kind::rateLimited, "Meta is rate limiting requests.", 300},
      {FakeReply::rateLimited("30"), MorviError::Kind::rateLimited, "Meta is rate limiting requests.", 30},
      {graphError(400, {{"code", 100}, {"message", "Unsupported get request"}}), MorviError::Kind::provider,
       "Meta answered 400: Unsupported get request", std::nullopt},
      {FakeReply::text("<html>oops</html>", 500), MorviError::Kind::provider, "Meta answered 500.",
       std::nullopt},
      {graphError(400, {{"code", 100}, {"message", long300}}), MorviError::Kind::provider,
       "Meta answered 400: " + std::string(160, 'x'), std::nullopt},
      {graphError(400, {{"code", "190"}, {"message", "Session expired"}}), MorviError::Kind::auth,
       "Meta refused the token: Session expired", std::nullopt},
      {graphError(400, {{"code", 250}}), MorviError::Kind::auth, "Meta refused the token.", std::nullopt},
      {graphError(401, {{"message", "bad"}}), MorviError::Kind::auth, "Meta refused the token: bad",
       std::nullopt},
      // Codes beyond the integers, or not finite, are no codes at all.
      {graphError(400, {{"code", 1e300}}), MorviError::Kind::provider, "Meta answered 400.", std::nullopt},
      {graphError(400, {{"code", "inf"}}), MorviError::Kind::provider, "Meta answered 400.", std::nullopt},
      {graphError(400, {{"code", 4294967313.0}}), MorviError::Kind::provider, "Meta answered 400.",
       std::nullopt},
      {graphError(400, {{"code", 17.9}}), MorviError::Kind::rateLimited, "Meta is rate limiting requests.",
       std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", kGraphHost, graph("me"), c.reply);
    expectError(thrownError([&] { metaads::get("me", kMetaToken, {}); }), c);
  }
}

// The throttle reader turns usage headers into a percentage and a wait in seconds. Headers it
// can't use count as zero and don't raise an error.
TEST_F(MetaAdsTest, ThrottleReadsTheUsageHeaders) {
  struct Case {
    StringMap headers;
    double percent;
    double wait;
  };
  // Wraps an entry the way the business header nests it: an object keyed by an id, holding an
  // array of entries.
  const auto business = [](const Json& entry) { return Json{{"42", Json::array({entry})}}.dump(); };
  // Minutes become seconds, so 5 gives 300. High usage gives a wait of 900 without any estimate:
  // 91 does, 89.5 does not. Of 12 and "93" in one header the higher counts. Numbers sent as text
  // are read, but " 95" with its leading blank is not. 1e308 minutes would overflow a double once
  // multiplied by 60, and yields no wait.
  for (const Case& c : std::vector<Case>{
           {{}, 0, 0},
           {{{"x-business-use-case-usage", business({{"estimated_time_to_regain_access", 5}})}}, 0, 300},
           {{{"x-business-use-case-usage", business({{"call_count", 95}})}}, 95, 900},
           {{{"x-business-use-case", business({{"total_time", "91"}})}}, 91, 900},
           {{{"x-ad-account-usage", R"({"acc_id_util_pct":89.5})"}}, 89.5, 0},
           {{{"x-fb-ads-insights-throttle", R"({"app_id_util_pct":12,"acc_id_util_pct":"93"})"}}, 93, 900},
           {{{"x-fb-ads-insights-throttle", "not json"}, {"x-business-use-case-usage", "[1,2]"}}, 0, 0},
           {{{"x-business-use-case-usage", business({{"call_count", " 95"}})}}, 0, 0},
           {{{"x-business-use-case-usage", business({{"estimated_time_to_regain_access", 1e308}})}}, 0, 0},
       }) {
    const metaads::Throttle throttle = metaads::throttle(c.headers);
    EXPECT_EQ(throttle.percent, c.percent);
    EXPECT_EQ(throttle.wait, c.wait);
  }
}

// Paging ends at the last page, after four pages, or when a reply asks for a wait. The complete
// flag tells the caller whether a wait cut the read short.
TEST_F(MetaAdsTest, InsightsPagingStopsAtFourOrAtAWait) {
  size_t rows = 0;
  const auto count = [&rows](const Json&) { ++rows; };
  // The handler gets the number of pages answered so far, starting at 0. The third page thus
  // carries the cursor c3, which the fourth request sends back as after=c3.
  fake().replyEachPage("GET", kGraphHost, kInsightsPath, [](int answered) {
    return FakeReply::json(page({{{"n", answered}}}, "c" + std::to_string(answered + 1)));
  });
  const auto endless = metaads::insights("act_123", kMetaToken, {{"level", "account"}}, count);
  EXPECT_EQ(rows, 4u);
  EXPECT_EQ(endless.wait, 0);
  // Reaching the four-page limit still counts as complete, even though a cursor for more was left.
  EXPECT_TRUE(endless.complete);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].query, "level=account&" + kTokenItem);
  EXPECT_EQ(sent[3].query, "level=account&after=c3&" + kTokenItem);

  fake().reset();
  rows = 0;
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page({{{"n", 1}}}, "c1")));
  // Two minutes of wait arrive with the cursor c2 still open. The rows of that page are counted,
  // but c2 is not followed, so the read is incomplete.
  fake().reply("GET", kGraphHost, kInsightsPath, waiting(page({{{"n", 2}}}, "c2"), 2));
  const auto stopped = metaads::insights("act_123", kMetaToken, {}, count);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(stopped.wait, 120);
  EXPECT_FALSE(stopped.complete);
  EXPECT_EQ(fake().requests().size(), 2u);

  fake().reset();
  // The same kind of wait on a page without a cursor: nothing was left to read, so the read is
  // complete and the wait is still reported.
  fake().reply("GET", kGraphHost, kInsightsPath, waiting(page({{{"n", 1}}}), 1));
  const auto last = metaads::insights("act_123", kMetaToken, {}, count);
  EXPECT_EQ(last.wait, 60);
  EXPECT_TRUE(last.complete) << "the wait came with the last page";

  fake().reset();
  // Valid JSON, but an array at the top where an object is expected. It must raise an error and
  // not pass for an empty page.
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(Json::array()));
  EXPECT_EQ(thrownError([&] { metaads::insights("act_123", kMetaToken, {}, count); }).message(),
            "The provider sent an unexpected reply.");
}

// A page of more rows than the query's limit (or Meta's own 25) ends the read with its first rows.
TEST_F(MetaAdsTest, InsightsPagingEndsAtAPageOfMoreRowsThanAsked) {
  struct Case {
    QueryItems query;
    size_t pageRows;
    size_t taken;
    bool overfull;
  };
  // A page exactly at the limit is fine and the next one is read: 100 + 100 = 200 rows. One row
  // more, 101, keeps the first 100 and stops. Without a limit in the query the same boundary lies
  // at 25.
  for (const Case& c : std::vector<Case>{{{{"limit", "100"}}, 100, 200, false},
                                         {{{"limit", "100"}}, 101, 100, true},
                                         {{}, 25, 50, false},
                                         {{}, 26, 25, true}}) {
    fake().reset();
    Json rows = Json::array();
    for (size_t i = 0; i < c.pageRows; ++i) rows.push_back({{"n", i}});
    fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(rows, "c1")));
    // Stays unused in the overfull cases. The request count at the end shows that the cursor of an
    // overfull page isn't followed.
    fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(rows)));
    std::vector<Json> taken;
    const auto read =
        metaads::insights("act_123", kMetaToken, c.query, [&](const Json& row) { taken.push_back(row); });
    ASSERT_EQ(taken.size(), c.taken) << c.pageRows;
    EXPECT_EQ(taken.front()["n"], 0);
    EXPECT_EQ(read.overfull, c.overfull) << c.pageRows;
    EXPECT_EQ(fake().requests().size(), c.overfull ? 1u : 2u) << c.pageRows;
  }
}

// Lists accounts across pages, and checks how missing or odd fields affect an entry and when the
// list reports that it was cut.
TEST_F(MetaAdsTest, ListsAccountsWithTheirDetails) {
  // Six entries of which five survive: the one whose id is a number is dropped. From there on the
  // indexes into projects shift, so projects[2] is act_4.
  const Json first = page({{{"id", "act_1"},
                            {"account_id", "1"},
                            {"name", "Shop"},
                            {"currency", "EUR"},
                            {"account_status", 2},
                            {"timezone_name", "Europe/Berlin"},
                            {"business_name", "Shop GmbH"}},
                           {{"id", "act_2"}, {"account_status", 1}},
                           {{"id", 3}, {"name", "no text id"}},
                           {{"id", "act_4"}, {"account_status", "101"}, {"currency", "USD"}},
                           {{"id", "act_5"}, {"account_status", 1e300}},
                           {{"id", "act_6"}, {"account_status", 1.7}}},
                          "p2");
  fake().reply("GET", kGraphHost, graph("me/adaccounts"), FakeReply::json(first));
  // These pages always carry another cursor, so nothing but the page limit ends the listing: 5
  // accounts from the first page plus 4 single ones make 9.
  fake().replyEachPage("GET", kGraphHost, graph("me/adaccounts"), [](int answered) {
    return FakeReply::json(
        page({{{"id", "act_" + std::to_string(9 + answered)}}}, "p" + std::to_string(answered + 3)));
  });
  const Listing listing = listed(connector, context());
  const auto& projects = listing.projects;

  ASSERT_EQ(projects.size(), 9u) << "five pages at most";
  EXPECT_EQ(listing.cutNotes, std::vector<std::string>{"Shows the first 9 ad accounts; there are more."});
  EXPECT_EQ(projects[0].externalId, "act_1");
  EXPECT_EQ(projects[0].name, "Shop");
  // The detail joins business name, currency and "not active" with a middle dot. Status 1 adds
  // nothing, and absent parts leave no stray separator.
  EXPECT_EQ(projects[0].detail, "Shop GmbH \u00B7 EUR \u00B7 not active");
  EXPECT_EQ(projects[0].meta,
            (StringMap{{"accountId", "1"}, {"currency", "EUR"}, {"timeZone", "Europe/Berlin"}}));
  // An account without a name is shown under its id.
  EXPECT_EQ(projects[1].name, "act_2");
  EXPECT_EQ(projects[1].detail, "");
  EXPECT_TRUE(projects[1].meta.empty());
  EXPECT_EQ(projects[2].detail, "USD \u00B7 not active");
  EXPECT_EQ(projects[3].detail, "") << "a status beyond the integers counts as none";
  EXPECT_EQ(projects[4].detail, "") << "the integer part of 1.7 is 1";

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  const std::string items =
      "fields=account_id%2Cname%2Ccurrency%2Caccount_status%2Ctimezone_name%2Cbusiness_name&limit=100";
  EXPECT_EQ(sent[0].query, items + "&" + kTokenItem);
  EXPECT_EQ(sent[1].query, items + "&after=p2&" + kTokenItem);

  // One page without a cursor: the list is whole, so there must be no note about more accounts.
  fake().reset();
  fake().reply("GET", kGraphHost, graph("me/adaccounts"), FakeReply::json(page({{{"id", "act_1"}}})));
  EXPECT_EQ(listed(connector, context()).cutNotes, std::vector<std::string>{});

  ConnectorTest::ExpectedError missing{{}, MorviError::Kind::auth, "The Meta access token is missing.", {}};
  FetchContext noKey = context();
  noKey.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(noKey); }), missing);
}

// The link uses the stored accountId when there is one and otherwise derives the number from the
// external id.
TEST_F(MetaAdsTest, DashboardLinkNamesTheAccountNumber) {
  const auto link = [&](const std::string& externalId, StringMap meta) {
    return connector.dashboardURL(account(externalId, std::move(meta)), SourceRecord{});
  };
  const std::string base = "https://adsmanager.facebook.com/adsmanager/manage/campaigns?act=";
  EXPECT_EQ(link("act_123", {{"accountId", "77"}}), base + "77");
  EXPECT_EQ(link("act_123", {}), base + "123");
  // Each "act_" is removed, not just the leading one, and the rest is encoded: "act_1&x=act_2"
  // becomes "1&x=2" and then "1%26x%3D2". Without the encoding, the id could add a query item of
  // its own to the link.
  EXPECT_EQ(link("act_1&x=act_2", {}), base + "1%26x%3D2");
}

// Meta can report one purchase or lead under several action types, so adding them all up would
// count it more than once. One type is taken for purchases and one for leads, and the two are
// added.
TEST_F(MetaAdsTest, ConversionsPreferTheFirstTypeOfEachList) {
  const auto action = [](const char* type, const Json& value) {
    return Json{{"action_type", type}, {"value", value}};
  };
  struct Case {
    Json row;
    double conversions;
  };
  // omni_purchase gives 5 although the pixel type with 7 stands before it in the row, so the
  // connector's order of preference decides. Next, 2 purchases and 3 leads make 5, and the grouped
  // 9 is left out. Unrelated types, values that aren't numbers, and actions that isn't an array
  // count as 0.
  for (const Case& c : std::vector<Case>{
           {Json::object(), 0},
           {{{"actions",
              {action("offsite_conversion.fb_pixel_purchase", "7"), action("omni_purchase", "5")}}},
            5},
           {{{"actions",
              {action("onsite_conversion.purchase", 2), action("lead", "3"),
               action("onsite_conversion.lead_grouped", 9)}}},
            5},
           {{{"actions", {action("link_click", 40), action("onsite_conversion.lead_grouped", "x")}}}, 0},
           {{{"actions", "many"}}, 0},
       }) {
    EXPECT_EQ(metaads::conversions(c.row), c.conversions) << c.row.dump();
  }
  // Both ends are included and written as local dates: offsets -2 to 0 cover three days, with
  // 2026-03-10 as the test calendar's today.
  EXPECT_EQ(metaads::timeRange(adsCalendar().day(-2), adsCalendar().day(0), adsCalendar().zone()),
            R"({"since":"2026-03-08","until":"2026-03-10"})");
}

}  // namespace morvi::metaads_test
