#include "connectors/shared/provider_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi {
namespace {

Json errorBody(const std::string& message) {
  return {{"error", {{"message", message}}}};
}

TEST(StatusFailureTest, MapsByStatusAlone) {
  using Kind = MorviError::Kind;
  struct Case {
    int status;
    std::string body;
    StringMap headers;
    Kind kind;
    std::string message;
    std::optional<double> retryAfter;
  };
  const std::string quota = errorBody("Your QUOTA is used up").dump();
  for (const Case& c : std::vector<Case>{
           {401, "", {}, Kind::auth, "OpenRouter refused the credentials.", std::nullopt},
           {403,
            quota,
            {},
            Kind::auth,
            "OpenRouter refused the credentials: Your QUOTA is used up",
            std::nullopt},
           {429, "", {{"retry-after", "30"}}, Kind::rateLimited, "OpenRouter is rate limiting requests.", 30},
           {429,
            "",
            {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}},
            Kind::rateLimited,
            "OpenRouter is rate limiting requests.",
            std::nullopt},
           {400,
            errorBody("rate_limit").dump(),
            {},
            Kind::provider,
            "OpenRouter answered 400: rate_limit",
            std::nullopt},
           {500, "", {{"retry-after", "30"}}, Kind::provider, "OpenRouter answered 500.", std::nullopt},
       }) {
    SCOPED_TRACE(c.status);
    const MorviError error =
        statusFailure("OpenRouter", HTTPResponse{.status = c.status, .data = c.body, .headers = c.headers});
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.retryAfter(), c.retryAfter);
  }
}

}  // namespace
}  // namespace morvi
