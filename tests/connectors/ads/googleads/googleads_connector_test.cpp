/*
 * Checks how Google Ads customer ids are read, how a search is sent and its streamed batches
 * joined, how error replies become messages, and how accounts are listed. Each test queues replies
 * on the fake server, calls the code, then compares the results and the recorded requests. Replies
 * queued for the same path are used in the order they were added, so the order of the reply calls
 * matters. Tests with several scenarios reset the fake between them, because request counts and
 * positions are read from zero.
 */
#include <gtest/gtest.h>

#include "connectors/ads/googleads/googleads_fixture.h"

namespace morvi::googleads_test {

using namespace morvi::test;

// Compared letter for letter with the sent text, so a change to the connector's field list has to
// be repeated here. The manager and level fields are what let the listing drop managers and prefer
// the shallower of two finds.
constexpr const char* kClientQuery =
    "SELECT customer_client.id, customer_client.descriptive_name, customer_client.currency_code, "
    "customer_client.time_zone, customer_client.manager, customer_client.level, customer_client.test_account "
    "FROM customer_client WHERE customer_client.status = 'ENABLED'";
// The fallback for a customer whose client search gives no rows. It reads the customer itself, so
// there is no level to ask for.
constexpr const char* kCustomerQuery =
    "SELECT customer.id, customer.descriptive_name, customer.currency_code, customer.time_zone, "
    "customer.manager, customer.test_account FROM customer LIMIT 1";

TEST_F(GoogleAdsTest, CustomerIdsAsDigitsAndDashes) {
  EXPECT_EQ(googleads::digits("123-456-7890"), "1234567890");
  EXPECT_EQ(googleads::digits("customers/1234567890"), "1234567890");
  // The escapes are Arabic-Indic digits: only ASCII digits count, so a Unicode-aware digit test
  // would break this.
  EXPECT_EQ(googleads::digits("abc \u0661\u0662\u0663"), "");
  EXPECT_EQ(googleads::dashed("1234567890"), "123-456-7890");
  // Dashes go in only at exactly ten digits; five or eleven come back unchanged instead of being
  // grouped wrongly.
  EXPECT_EQ(googleads::dashed("12345"), "12345");
  EXPECT_EQ(googleads::dashed("12345678901"), "12345678901");
  EXPECT_EQ(connector.dashboardURL(project("1"), SourceRecord{}), "https://ads.google.com/aw/overview");
  EXPECT_EQ(connector.info().dimensions.at(0).metrics,
            (std::vector<std::string>{"spend", "clicks", "impressions", "conversions"}));
}

TEST_F(GoogleAdsTest, SearchSendsTheQueryAndJoinsTheStream) {
  // Four batches hold two rows, an empty list, no results key and three rows. Joined in order they
  // give n = 1 to 5, so a batch without rows must neither end the reading nor add an entry.
  fake().reply("POST", kAdsHost, searchPath("111"),
               FakeReply::json(Json::array({{{"results", {{{"n", 1}}, {{"n", 2}}}}},
                                            {{"results", Json::array()}},
                                            {{"fieldMask", "x"}},
                                            {{"results", {{{"n", 3}}, {{"n", 4}}, {{"n", 5}}}}}})));
  const GoogleRequester google(context(), "Google Ads");
  const auto rows = googleads::search(google, "111", "999", "SELECT x FROM y");
  ASSERT_EQ(rows.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i]["n"], i + 1);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].json(), (Json{{"query", "SELECT x FROM y"}}));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer ya29.ads");
  EXPECT_EQ(sent[0].header("login-customer-id"), "999");
  // The request goes out with the bearer token alone; no developer token header is expected.
  EXPECT_FALSE(sent[0].header("developer-token").has_value());

  struct Case {
    FakeReply reply;
    size_t rows;
  };
  // A lone object is read like a single batch and gives its one row. Batches that are not objects,
  // results that are not a list and a bare string are valid JSON, so they give zero rows instead
  // of an error.
  for (const Case& c : std::vector<Case>{{FakeReply::json({{"results", {{{"n", 1}}}}}), 1},
                                         {FakeReply::json(Json::array({1, 2})), 0},
                                         {FakeReply::json({{"results", "none"}}), 0},
                                         {FakeReply::json("text"), 0}}) {
    // Clears the earlier requests, so that at(0) below is this case's request and not the first
    // search, which did carry a login header.
    fake().reset();
    fake().reply("POST", kAdsHost, searchPath("111"), c.reply);
    // An empty login customer counts as none: the header is left out, not sent blank.
    EXPECT_EQ(googleads::search(google, "111", "", "q").size(), c.rows);
    EXPECT_FALSE(fake().requests().at(0).header("login-customer-id").has_value());
  }
  fake().reset();
  // Unlike the odd JSON shapes above, a body that does not parse is an error even when the reply
  // reports no failure.
  fake().reply("POST", kAdsHost, searchPath("111"), FakeReply::text("<html>"));
  expectError(thrownError([&] { googleads::search(google, "111", std::nullopt, "q"); }),
              {{}, MorviError::Kind::provider, "The provider sent a reply that is not JSON.", std::nullopt});
}

// Wraps an error the way Google's APIs do. Details left at null add no key, so a test can tell an
// absent list from an empty one.
Json adsError(int code, const std::string& status, const std::string& message, const Json& details = Json()) {
  Json error{{"code", code}, {"status", status}, {"message", message}};
  if (!details.is_null()) error["details"] = details;
  return {{"error", error}};
}

TEST_F(GoogleAdsTest, ErrorEnvelopeMapsToItsOwnMessages) {
  const std::string long300(300, 'y');
  // A Retry-After given as a date is not turned into seconds, so this case expects the rate limit
  // without a wait.
  FakeReply dated = FakeReply::json(adsError(429, "RESOURCE_EXHAUSTED", "quota"), 429);
  dated.headers["Retry-After"] = "Wed, 21 Oct 2026 07:28:00 GMT";
  // The search for a message has to pass an entry with no errors and an error with no message
  // before it finds the third. That one replaces the outer message and is cut from 300 to 200
  // characters.
  const Json detailed = Json::array(
      {{{"errors", Json::array()}}, {{"errors", {{{"code", 1}}}}}, {{"errors", {{{"message", long300}}}}}});
  // The status text outranks the HTTP code: a 400 with RESOURCE_EXHAUSTED is a rate limit and a
  // 400 with UNAUTHENTICATED asks for a new sign-in. With an empty status the code decides, as for
  // 401. A 403 without a message ends in a plain full stop, and an error wrapped in an array reads
  // like a bare one.
  const std::vector<ExpectedError> cases{
      {FakeReply::rateLimited("30"), MorviError::Kind::rateLimited,
       "Google Ads has no API quota left for now.", 30},
      {dated, MorviError::Kind::rateLimited, "Google Ads has no API quota left for now.", std::nullopt},
      {FakeReply::json(adsError(400, "RESOURCE_EXHAUSTED", "x"), 400), MorviError::Kind::rateLimited,
       "Google Ads has no API quota left for now.", std::nullopt},
      {FakeReply::json(adsError(400, "UNAUTHENTICATED", "x"), 400), MorviError::Kind::auth,
       "Google Ads needs you to sign in again.", std::nullopt},
      {FakeReply::json(adsError(401, "", ""), 401), MorviError::Kind::auth,
       "Google Ads needs you to sign in again.", std::nullopt},
      {FakeReply::json(adsError(403, "PERMISSION_DENIED", "The caller does not have permission"), 403),
       MorviError::Kind::auth, "Google Ads refused access: The caller does not have permission",
       std::nullopt},
      {FakeReply::json(Json::object(), 403), MorviError::Kind::auth, "Google Ads refused access.",
       std::nullopt},
      {FakeReply::text("gateway", 500), MorviError::Kind::provider, "Google Ads answered 500.", std::nullopt},
      {FakeReply::json(adsError(500, "INTERNAL", "outer", detailed), 500), MorviError::Kind::provider,
       "Google Ads answered 500: " + std::string(200, 'y'), std::nullopt},
      {FakeReply::json(Json::array({adsError(400, "INVALID_ARGUMENT", "bad query")}), 400),
       MorviError::Kind::provider, "Google Ads answered 400: bad query", std::nullopt},
  };
  const GoogleRequester google(context(), "Google Ads");
  for (const ExpectedError& c : cases) {
    // Names the case by its expected message, since the loop has no other label; the three quota
    // cases share one text.
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("POST", kAdsHost, searchPath("111"), c.reply);
    expectError(thrownError([&] { googleads::search(google, "111", std::nullopt, "q"); }), c);
  }
}

// A quota refusal as the Google Ads API sends it: the wait in the body, no Retry-After. The shape is
// GoogleAdsFailure with QuotaErrorDetails (googleapis/googleapis,
// google/ads/googleads/v21/errors/errors.proto); the reply is the one quoted in
// PipedreamHQ/pipedream issue 21554, with its delay changed.
FakeReply quotaRefusal(const std::string& retryDelay, int status = 429) {
  // The message text keeps saying 8962 seconds whatever retryDelay is. A wait read from the text
  // instead of the field would therefore show up in the cases that pass another delay.
  const Json failure{{"@type", "type.googleapis.com/google.ads.googleads.v21.errors.GoogleAdsFailure"},
                     {"errors",
                      {{{"errorCode", {{"quotaError", "RESOURCE_EXHAUSTED"}}},
                        {"message", "Too many requests. Retry in 8962 seconds."},
                        {"details",
                         {{"quotaErrorDetails",
                           {{"rateScope", "DEVELOPER"},
                            {"rateName", "Number of operations for basic access"},
                            {"retryDelay", retryDelay}}}}}}}},
                     {"requestId", "xN_KaZRHZuU6Rlgt3cM2uQ"}};
  // The status argument changes the HTTP status alone; the code inside the body stays 429.
  return FakeReply::json(adsError(429, "RESOURCE_EXHAUSTED",
                                  "Resource has been exhausted (e.g. check quota).", Json::array({failure})),
                         status);
}

TEST_F(GoogleAdsTest, AQuotaRefusalWaitsAsLongAsItsBodySays) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<double> retryAfter;
  };
  FakeReply withHeader = quotaRefusal("8962s");
  withHeader.headers["Retry-After"] = "30";
  // A stream can deliver its error inside the batch array, so the body is wrapped in brackets as
  // text. It also arrives as a 400, which leaves the quota status in the body to mark it as a rate
  // limit.
  FakeReply streamed = quotaRefusal("40591s", 400);
  streamed.body = "[" + streamed.body + "]";
  // A Retry-After header wins over the body, so 30 beats 8962. The body's delay must be a number
  // followed by "s": "1.5s" gives 1.5, while "8962" and "soon" give no wait, though the refusal is
  // still a rate limit.
  for (const Case& c : std::vector<Case>{{"body only", quotaRefusal("8962s"), 8962},
                                         {"fractions", quotaRefusal("1.5s"), 1.5},
                                         {"header first", withHeader, 30},
                                         {"in a stream's first batch", streamed, 40591},
                                         {"no unit", quotaRefusal("8962"), std::nullopt},
                                         {"not a number", quotaRefusal("soon"), std::nullopt}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("POST", kAdsHost, searchPath("111"), c.reply);
    const GoogleRequester google(context(), "Google Ads");
    expectError(
        thrownError([&] { googleads::search(google, "111", std::nullopt, "q"); }),
        {{}, MorviError::Kind::rateLimited, "Google Ads has no API quota left for now.", c.retryAfter});
  }
}

// The id is taken as Json because the listing is tested with ids sent both as text and as numbers.
Json client(const Json& id, const std::string& name, double level, bool manager = false) {
  return {{"customerClient",
           {{"id", id},
            {"descriptiveName", name},
            {"currencyCode", "USD"},
            {"timeZone", "Europe/Paris"},
            {"manager", manager},
            {"level", level}}}};
}

TEST_F(GoogleAdsTest, ListsAccountsBelowManagersOnce) {
  // The entries "bogus" and 7 name no customer and must be skipped without a search, which leaves
  // three customers to ask.
  fake().reply("GET", kAdsHost, kAccessiblePath,
               FakeReply::json(
                   {{"resourceNames",
                     {"customers/1000000001", "customers/2000000002", "bogus", 7, "customers/3000000003"}}}));
  // A manager with two clients; the second is also found one level deeper below the next manager.
  fake().reply("POST", kAdsHost, searchPath("1000000001"),
               stream({client("1000000001", "Agency", 0, true), client("1111111111", "Shop", 1),
                       client(2222222222.0, "", 2)}));
  // None of these rows may disturb earlier finds: the copy at level 3 loses to level 2, and at
  // equal level the first name, "Other", stays. An id of 1e300 cannot be a customer id, and a row
  // without customerClient is passed over.
  fake().reply("POST", kAdsHost, searchPath("2000000002"),
               stream({client("2000000002", "Group", 0, true),
                       client("2222222222", "Deeper copy", 3),
                       client("3333333333", "Other", 2),
                       client("3333333333", "Same level", 2),
                       client(1e300, "Too big", 1),
                       {{"customer", {{"id", "9"}}}}}));
  // No client rows: the customer itself, without a manager above it.
  fake().reply("POST", kAdsHost, searchPath("3000000003"), stream(Json::array()));
  // Second reply on the same path: the empty client search uses up the first, and the customer
  // query gets this one.
  fake().reply(
      "POST", kAdsHost, searchPath("3000000003"),
      stream({{{"customer", {{"id", "3000000003"}, {"testAccount", true}, {"currencyCode", "GBP"}}}}}));

  const auto projects = connector.listProjects(context());
  // Two clients from the first manager, one new client from the second and the third customer
  // itself; both managers are left out.
  ASSERT_EQ(projects.size(), 4u);
  EXPECT_EQ(projects[0].externalId, "1111111111");
  EXPECT_EQ(projects[0].name, "Shop");
  EXPECT_EQ(projects[0].detail, "111-111-1111 \u00B7 USD");
  // The login customer is the manager through which the account was found; a later fetch needs it
  // to reach the account.
  EXPECT_EQ(
      projects[0].meta,
      (StringMap{{"currency", "USD"}, {"loginCustomerId", "1000000001"}, {"timeZone", "Europe/Paris"}}));
  EXPECT_EQ(projects[1].externalId, "2222222222");
  // The client's name was empty, so the dashed id stands in for it.
  EXPECT_EQ(projects[1].name, "Account 222-222-2222") << "the shallower find stays";
  EXPECT_EQ(projects[1].meta.at("loginCustomerId"), "1000000001");
  EXPECT_EQ(projects[2].name, "Other");
  EXPECT_EQ(projects[2].meta.at("loginCustomerId"), "2000000002");
  EXPECT_EQ(projects[3].externalId, "3000000003");
  EXPECT_EQ(projects[3].detail, "300-000-0003 \u00B7 GBP \u00B7 test account");
  // The reply had no time zone and there is no manager above, so neither key appears.
  EXPECT_EQ(projects[3].meta, (StringMap{{"currency", "GBP"}}));

  const auto sent = fake().requests();
  // One list request, three client searches and the extra customer query for the third customer.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_FALSE(sent[0].header("login-customer-id").has_value());
  EXPECT_EQ(gaql(sent[1]), kClientQuery);
  EXPECT_EQ(sent[1].header("login-customer-id"), "1000000001");
  EXPECT_EQ(gaql(sent[4]), kCustomerQuery);
  EXPECT_FALSE(sent[4].header("login-customer-id").has_value());
}

TEST_F(GoogleAdsTest, ListingCapsCustomersAndAccounts) {
  Json names = Json::array();
  // The ids exceed 32 bits, so the sum relies on the literal having a 64-bit type.
  for (int i = 0; i < 30; ++i) names.push_back("customers/" + std::to_string(5000000000 + i));
  fake().reply("GET", kAdsHost, kAccessiblePath, FakeReply::json({{"resourceNames", names}}));
  for (int i = 0; i < 30; ++i) {
    Json rows = Json::array();
    // Every id is different, because duplicates would be merged and the totals below would no
    // longer hold: 30 customers times 10 accounts offers 300.
    for (int j = 0; j < 10; ++j) rows.push_back(client(std::to_string(7000000000 + i * 10 + j), "A", 1));
    fake().reply("POST", kAdsHost, searchPath(std::to_string(5000000000 + i)), stream(rows));
  }
  const Listing listing = listed(connector, context());
  EXPECT_EQ(listing.projects.size(), 200u);
  // Accounts keep the order in which they were found, so the 200th is 7000000000 + 199.
  EXPECT_EQ(listing.projects.back().externalId, "7000000199");
  // One list request plus 25 searches. Twenty customers already fill the 200 accounts, yet the
  // search goes on to its own limit of 25 customers.
  EXPECT_EQ(fake().requests().size(), 26u);
  EXPECT_EQ(listing.cutNotes, std::vector<std::string>{"Shows the first 200 ad accounts; there are more."});

  // One account under each of the first 25 customers: the 26th customer is not searched.
  for (const size_t customers : {25u, 26u}) {
    SCOPED_TRACE(customers);
    fake().reset();
    Json some = Json::array();
    for (size_t i = 0; i < customers; ++i) some.push_back("customers/" + std::to_string(5000000000 + i));
    fake().reply("GET", kAdsHost, kAccessiblePath, FakeReply::json({{"resourceNames", some}}));
    // Replies exist for 25 customers in both rounds.
    for (size_t i = 0; i < 25; ++i) {
      const std::string id = std::to_string(5000000000 + i);
      fake().reply("POST", kAdsHost, searchPath(id), stream({client(id, "A", 0)}));
    }
    const Listing few = listed(connector, context());
    EXPECT_EQ(few.projects.size(), 25u);
    // Reaching the limit exactly is not a cut. The note appears at 26 customers and counts the
    // accounts shown, not the customers.
    EXPECT_EQ(few.cutNotes, customers > 25
                                ? std::vector<std::string>{"Shows the first 25 ad accounts; there are more."}
                                : std::vector<std::string>{});
  }
}

TEST_F(GoogleAdsTest, OneRefusingCustomerDoesNotHideTheOthers) {
  const FakeReply refused = FakeReply::json(adsError(403, "PERMISSION_DENIED", "no access"), 403);
  // Captures nothing, which compiles because fake() needs no fixture object. It has to run again
  // after each reset, since that drops the queued replies.
  const auto accessible = [] {
    fake().reply("GET", kAdsHost, kAccessiblePath,
                 FakeReply::json({{"resourceNames", {"customers/1000000001", "customers/2000000002"}}}));
  };
  accessible();
  fake().reply("POST", kAdsHost, searchPath("1000000001"), refused);
  fake().reply("POST", kAdsHost, searchPath("2000000002"), stream({client("2000000002", "Own", 0)}));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 1u);
  // The account was found at level 0, as the searched customer itself, so no manager is recorded.
  EXPECT_TRUE(projects[0].meta.find("loginCustomerId") == projects[0].meta.end());

  fake().reset();
  accessible();
  // When no customer can be read, the listing throws. The error reported is the 403 from the first
  // customer, not the later 500.
  fake().reply("POST", kAdsHost, searchPath("1000000001"), refused);
  fake().reply("POST", kAdsHost, searchPath("2000000002"), FakeReply::text("down", 500));
  expectError(thrownError([&] { connector.listProjects(context()); }),
              {{}, MorviError::Kind::auth, "Google Ads refused access: no access", std::nullopt});

  fake().reset();
  accessible();
  fake().reply("POST", kAdsHost, searchPath("1000000001"), stream({client("1000000001", "Own", 0)}));
  // A rate limit is not skipped like a refusal: it fails the whole listing, even though the first
  // customer already gave an account, and its wait of 12 is passed on.
  fake().reply("POST", kAdsHost, searchPath("2000000002"), FakeReply::rateLimited("12"));
  expectError(thrownError([&] { connector.listProjects(context()); }),
              {{}, MorviError::Kind::rateLimited, "Google Ads has no API quota left for now.", 12});

  fake().reset();
  // Without resourceNames there is nobody to search, so the answer is an empty list after a single
  // request, not an error.
  fake().reply("GET", kAdsHost, kAccessiblePath, FakeReply::json({{"other", 1}}));
  EXPECT_TRUE(connector.listProjects(context()).empty());
  EXPECT_EQ(fake().requests().size(), 1u);
}

}  // namespace morvi::googleads_test
