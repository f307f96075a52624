#include "core/model/secret_redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace morvi {
namespace {

TEST(SecretRedactionTest, EverySecretOfTheSourceIsMaskedInAText) {
  const std::map<std::string, std::string> secrets{{"key", "sk-or-v1-0123456789abcdef"},
                                                   {"refresh_token", "rt_ABCDEFGH"},
                                                   {"inner", "0123456789"},
                                                   {"region", "eu"},
                                                   {"empty", ""}};
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"OpenRouter refused the credentials: Invalid key sk-or-v1-0123456789abcdef.",
       "OpenRouter refused the credentials: Invalid key ••••••••."},
      // Every occurrence; several secrets in one text.
      {"rt_ABCDEFGH then rt_ABCDEFGH and sk-or-v1-0123456789abcdef", "•••••••• then •••••••• and ••••••••"},
      // A secret inside a longer one leaves no piece of the longer one behind.
      {"x sk-or-v1-0123456789abcdef y 0123456789", "x •••••••• y ••••••••"},
      // A text cut in the middle of a key hides the part that got through.
      {"Service answered 400: bad key sk-or-v1-0123", "Service answered 400: bad key ••••••••"},
      // Too short to tell: ordinary words and starts stay.
      {"eu region; key sk-or-v", "eu region; key sk-or-v"},
      {"Nothing to hide.", "Nothing to hide."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SecretRedaction::redacted(c.text, secrets), c.expected);
  }
}

TEST(SecretRedactionTest, AnErrorKeepsItsKindAndRetryAfter) {
  const MorviError error(MorviError::Kind::rateLimited, "Slow down, token_ABCDEFGH.", 30);
  const MorviError masked = SecretRedaction::redacted(error, {{"token", "token_ABCDEFGH"}});
  EXPECT_EQ(masked.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(masked.retryAfter(), 30);
  EXPECT_EQ(masked.message(), "Slow down, ••••••••.");
  EXPECT_EQ(std::string(masked.what()), "Slow down, ••••••••.");
}

}  // namespace
}  // namespace morvi
