#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"
#include "core/support/text.h"
#include "support/fake_provider.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

struct FailureCase {
  const char* label;
  int status;
  std::string body;
  std::optional<std::string> retryAfterHeader;
  Kind kind;
  std::string message;
  std::optional<double> retryAfter;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class HttpFailureTest : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override { test::FakeProvider::shared().reset(); }
};

TEST_P(HttpFailureTest, MapsTheReplyToOneError) {
  const FailureCase& c = GetParam();
  test::FakeReply reply = test::FakeReply::text(c.body, c.status);
  if (c.retryAfterHeader) reply.headers["Retry-After"] = *c.retryAfterHeader;
  test::FakeProvider::shared().reply("GET", "api.service.test", "/v1/thing", reply);

  try {
    HTTP::call("Service", {.url = "https://api.service.test/v1/thing"});
    FAIL() << "no error for status " << c.status;
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.retryAfter(), c.retryAfter);
  }
}

const std::string kQuotaBody = R"({"error":"Quota exceeded"})";

INSTANTIATE_TEST_SUITE_P(
    HttpReplies, HttpFailureTest,
    testing::Values(
        FailureCase{"429 with seconds", 429, R"({"message":"slow down"})", "30", Kind::rateLimited,
                    "Service is rate limiting requests.", 30.0},
        FailureCase{"429 with a fraction", 429, "", "1.5", Kind::rateLimited, "Service is rate limiting requests.",
                    1.5},
        FailureCase{"429 with a date", 429, "", "Wed, 21 Oct 2015 07:28:00 GMT", Kind::rateLimited,
                    "Service is rate limiting requests.", std::nullopt},
        FailureCase{"429 without retry-after", 429, "", std::nullopt, Kind::rateLimited,
                    "Service is rate limiting requests.", std::nullopt},
        FailureCase{"429 below a second", 429, "", "0.2", Kind::rateLimited, "Service is rate limiting requests.",
                    1.0},
        FailureCase{"429 negative", 429, "", "-5", Kind::rateLimited, "Service is rate limiting requests.", 1.0},
        FailureCase{"429 beyond a day", 429, "", "1e9", Kind::rateLimited, "Service is rate limiting requests.",
                    86400.0},
        FailureCase{"429 infinite", 429, "", "inf", Kind::rateLimited, "Service is rate limiting requests.",
                    std::nullopt},
        FailureCase{"429 not a number", 429, "", "nan", Kind::rateLimited, "Service is rate limiting requests.",
                    std::nullopt},
        FailureCase{"rate_limit in the error text", 400, R"({"error":{"message":"rate_limit_exceeded"}})", "20",
                    Kind::rateLimited, "Service is rate limiting requests.", 20.0},
        FailureCase{"RATE_LIMIT in any case", 503, R"({"message":"RATE_LIMIT reached"})", std::nullopt,
                    Kind::rateLimited, "Service is rate limiting requests.", std::nullopt},
        FailureCase{"quota with 403", 403, kQuotaBody, std::nullopt, Kind::rateLimited,
                    "Service is rate limiting requests.", std::nullopt},
        FailureCase{"quota with 401", 401, kQuotaBody, "30", Kind::auth,
                    "Service refused the credentials: Quota exceeded", std::nullopt},
        FailureCase{"quota with 400", 400, kQuotaBody, std::nullopt, Kind::provider,
                    "Service answered 400: Quota exceeded", std::nullopt},
        FailureCase{"401 plain text", 401, "Unauthorized", std::nullopt, Kind::auth,
                    "Service refused the credentials.", std::nullopt},
        FailureCase{"401 empty", 401, "", std::nullopt, Kind::auth, "Service refused the credentials.",
                    std::nullopt},
        FailureCase{"403 with a message", 403, R"({"message":"Forbidden here"})", std::nullopt, Kind::auth,
                    "Service refused the credentials: Forbidden here", std::nullopt},
        FailureCase{"500 message", 500, R"({"message":"boom"})", std::nullopt, Kind::provider,
                    "Service answered 500: boom", std::nullopt},
        FailureCase{"500 Message", 500, R"({"Message":"boom"})", std::nullopt, Kind::provider,
                    "Service answered 500: boom", std::nullopt},
        FailureCase{"error object with a text code", 500, R"({"error":{"code":"E1"}})", std::nullopt,
                    Kind::provider, "Service answered 500: E1", std::nullopt},
        FailureCase{"error object with a number code", 500, R"({"error":{"code":7},"message":"top"})",
                    std::nullopt, Kind::provider, "Service answered 500.", std::nullopt},
        FailureCase{"error text with a description", 400, R"({"error":"invalid_grant","error_description":"Bad token"})",
                    std::nullopt, Kind::provider, "Service answered 400: Bad token", std::nullopt},
        FailureCase{"error text alone", 400, R"({"error":"invalid_grant"})", std::nullopt, Kind::provider,
                    "Service answered 400: invalid_grant", std::nullopt},
        FailureCase{"array body", 404, R"([{"message":"x"}])", std::nullopt, Kind::provider,
                    "Service answered 404.", std::nullopt},
        FailureCase{"a 3xx without Location", 304, "", std::nullopt, Kind::provider, "Service answered 304.",
                    std::nullopt}),
    [](const testing::TestParamInfo<FailureCase>& info) { return "case" + std::to_string(info.index); });

TEST(HttpFailureReplyTest, SuccessReturnsTheReply) {
  test::FakeProvider::shared().reset();
  test::FakeProvider::shared().reply("GET", "api.service.test", "/ok", test::FakeReply::json({{"a", 1}}, 201));
  const HTTPResponse response = HTTP::call("Service", {.url = "https://api.service.test/ok"});
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.object()["a"], 1);
}

TEST(HttpErrorTextTest, CutsToOneHundredSixtyCharacters) {
  std::string decomposed;
  for (int i = 0; i < 200; ++i) decomposed += "e\xCC\x81";  // e + combining acute: one character
  const std::string text = HTTP::errorText(Json{{"message", decomposed}}.dump());
  EXPECT_EQ(Text::characterCount(text), 160u);
  EXPECT_EQ(text.size(), 160u * 3);

  EXPECT_EQ(HTTP::errorText(Json{{"message", std::string(160, 'x')}}.dump()), std::string(160, 'x'));
}

TEST(HttpErrorTextTest, OnlyTextValuesOfAnObjectCount) {
  EXPECT_EQ(HTTP::errorText(R"({"error":{"message":5,"code":"C"}})"), "C");
  EXPECT_EQ(HTTP::errorText(R"({"error":{},"message":"top"})"), "");
  EXPECT_EQ(HTTP::errorText(R"({"error":null,"message":"top"})"), "top");
  EXPECT_EQ(HTTP::errorText(R"({"error":"e","error_description":3})"), "e");
  EXPECT_EQ(HTTP::errorText(R"({"message":["m"],"Message":"M"})"), "M");
  EXPECT_EQ(HTTP::errorText(R"("just text")"), "");
  EXPECT_EQ(HTTP::errorText("<html>"), "");
  EXPECT_EQ(HTTP::errorText(R"({"message":"  padded  "})"), "  padded  ");
}

// Error bodies as the services document them; each must give the service's own reason.
TEST(HttpErrorTextTest, ReadsTheReasonOfEveryDocumentedErrorShape) {
  const struct {
    const char* service;
    const char* body;
    const char* reason;
  } cases[] = {
      // https://developer.paddle.com/errors/overview (error object with type, code, detail)
      {"Paddle",
       R"({"error":{"type":"request_error","code":"not_found","detail":"Entity pro_01gsz97mq9pa4fkyy0wqenepkz not found",)"
       R"("documentation_url":"https://developer.paddle.com/errors/shared/not_found"},"meta":{"request_id":"9b5f3c"}})",
       "Entity pro_01gsz97mq9pa4fkyy0wqenepkz not found"},
      // https://docs.lemonsqueezy.com/api/getting-started/errors (JSON:API errors)
      {"Lemon Squeezy",
       R"({"jsonapi":{"version":"1.0"},"errors":[{"detail":"Unauthenticated.","status":"401","title":"Unauthorized"}]})",
       "Unauthenticated."},
      // https://docs.stripe.com/api/errors
      {"Stripe",
       R"({"error":{"code":"resource_missing","doc_url":"https://stripe.com/docs/error-codes/resource-missing",)"
       R"("message":"No such customer: 'cus_9s6XKzkNRiz8i3'","param":"id","type":"invalid_request_error"}})",
       "No such customer: 'cus_9s6XKzkNRiz8i3'"},
      // https://posthog.com/docs/api (DRF errors: type, code, detail, attr)
      {"PostHog",
       R"({"type":"authentication_error","code":"authentication_failed","detail":"Incorrect authentication credentials.","attr":null})",
       "Incorrect authentication credentials."},
      // https://developers.cloudflare.com/fundamentals/api/ (v4 envelope)
      {"Cloudflare", R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}],"messages":[],"result":null})",
       "Authentication error"},
      // https://developers.kit.com/v4 (401 example)
      {"Kit", R"({"errors":["The access token is invalid"]})", "The access token is invalid"},
      // https://docs.x.com/x-api/fundamentals/response-codes-and-errors (problem details)
      {"X", R"({"title":"Unauthorized","type":"about:blank","status":401,"detail":"Unauthorized"})", "Unauthorized"},
      // https://docs.sentry.io/api/auth/
      {"Sentry", R"({"detail":"Invalid token"})", "Invalid token"},
      // https://developers.facebook.com/docs/graph-api/guides/error-handling
      {"Meta",
       R"({"error":{"type":"OAuthException","code":190,"error_subcode":460,"error_user_title":"Password changed",)"
       R"("error_user_msg":"Your password has changed. Please log in again.","fbtrace_id":"EJplcsCHuLu"}})",
       "Your password has changed. Please log in again."},
      // https://api.producthunt.com/v2/docs (GraphQL errors: several, one repeated)
      {"GraphQL",
       R"({"data":null,"errors":[{"message":"Field 'reviewsCount' doesn't exist on type 'Post'"},)"
       R"({"message":"Field 'dailyRank' doesn't exist on type 'Post'"},{"message":"Field 'reviewsCount' doesn't exist on type 'Post'"}]})",
       "Field 'reviewsCount' doesn't exist on type 'Post'; Field 'dailyRank' doesn't exist on type 'Post'"},
      {"errors as one text", R"({"errors":"Invalid Team API token"})", "Invalid Team API token"},
      {"title alone", R"({"title":"Not Found","status":404})", "Not Found"},
      {"message before errors", R"({"message":"Bad credentials","errors":[{"message":"other"}]})", "Bad credentials"},
      {"errors without text", R"({"errors":[{"code":1},3,""]})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTP::errorText(c.body), c.reason) << c.service;
}

// A body far too heavy to parse into a tree (a few bytes each, millions of small objects) still
// gives its reason, and a member given twice counts as given last, as in a parsed object.
TEST(HttpErrorTextTest, ABodyTooHeavyToParseStillGivesItsReason) {
  std::string padding = "{},";
  while (padding.size() < 10'000'000) padding += padding;
  const std::string heavy = "[" + padding + "{}]";
  ASSERT_FALSE(JsonCodec::parse(heavy).has_value());
  EXPECT_EQ(HTTP::errorText(R"({"errors":[{"message":"first"},)" + padding + R"({"message":"first"}]})"), "first");
  EXPECT_EQ(HTTP::errorText(R"({"padding":)" + heavy + R"(,"error":{"message":"late"}})"), "late");
  EXPECT_EQ(HTTP::errorText(R"({"padding":)" + heavy + R"(,"error":{"message":"cut")"), "");

  EXPECT_EQ(HTTP::errorText(R"({"message":"a","detail":"d","message":"b"})"), "b");
  EXPECT_EQ(HTTP::errorText(R"({"message":"a","message":5,"detail":"d"})"), "d");
  EXPECT_EQ(HTTP::errorText(R"({"error":{"message":"a"},"error":"e"})"), "e");
  EXPECT_EQ(HTTP::errorText(R"({"errors":["a"],"errors":["b"]})"), "b");
  std::string deep = R"({"message":"m","nest":)";
  for (int i = 0; i < JsonCodec::kMaxDepth; ++i) deep += "[";
  EXPECT_EQ(HTTP::errorText(deep + std::string(JsonCodec::kMaxDepth, ']') + "}"), "");
  EXPECT_EQ(HTTP::errorText(deep.substr(0, deep.size() - 1) + std::string(JsonCodec::kMaxDepth - 1, ']') + "}"), "m");
}

TEST(HttpRetryAfterTest, ReadsTheResetHeadersServicesSendInsteadOfRetryAfter) {
  const double now = 1'760'000'000;
  const struct {
    const char* label;
    StringMap headers;
    std::optional<double> seconds;
  } cases[] = {
      {"X: epoch seconds", {{"x-rate-limit-reset", "1760000900"}}, 900.0},
      {"Sentry: epoch seconds", {{"x-sentry-rate-limit-reset", "1760000060.5"}}, 60.5},
      {"Brevo: seconds to wait", {{"x-sib-ratelimit-reset", "42"}}, 42.0},
      {"epoch seconds already past", {{"x-ratelimit-reset", "1759999000"}}, 1.0},
      {"draft header: seconds", {{"ratelimit-reset", "30"}}, 30.0},
      {"retry-after wins", {{"retry-after", "5"}, {"x-rate-limit-reset", "1760000900"}}, 5.0},
      {"unreadable retry-after is none", {{"retry-after", "soon"}, {"x-rate-limit-reset", "1760000900"}}, std::nullopt},
      {"unreadable reset is none", {{"x-rate-limit-reset", "tomorrow"}}, std::nullopt},
      {"far future kept within a day", {{"x-rate-limit-reset", "1960000000"}}, 86400.0},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTP::retryAfter(c.headers, now), c.seconds) << c.label;
}

TEST(HttpRateLimitTest, ARateLimitWithOnlyAResetHeaderWaitsForIt) {
  test::FakeProvider::shared().reset();
  test::FakeReply reply = test::FakeReply::text(R"({"errors":[{"message":"Too many requests"}]})", 429);
  reply.headers["x-sib-ratelimit-reset"] = "120";
  test::FakeProvider::shared().reply("GET", "api.service.test", "/limited", reply);
  try {
    HTTP::call("Brevo", {.url = "https://api.service.test/limited"});
    FAIL() << "no error";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), Kind::rateLimited);
    EXPECT_EQ(error.retryAfter(), 120.0);
  }
}

TEST(HttpRetryAfterTest, ReadsOnlyAWholeDecimalNumber) {
  const auto read = [](const std::string& value) { return HTTP::retryAfter({{"retry-after", value}}); };
  EXPECT_EQ(read("120"), 120.0);
  EXPECT_EQ(read("1e1"), 10.0);
  EXPECT_EQ(read(" 30"), std::nullopt);
  EXPECT_EQ(read("30s"), std::nullopt);
  EXPECT_EQ(read(""), std::nullopt);
  EXPECT_EQ(read("-Infinity"), std::nullopt);
  EXPECT_EQ(read("1e999"), std::nullopt);
  EXPECT_EQ(read("0"), 1.0);
  EXPECT_EQ(read("86401"), 86400.0);
  EXPECT_EQ(HTTP::retryAfter({}), std::nullopt);
}

}  // namespace
}  // namespace morvi
