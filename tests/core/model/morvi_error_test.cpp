#include "core/model/morvi_error.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

namespace morvi {
namespace {

TEST(MorviError, DescriptionIsTheMessage) {
  try {
    throw MorviError(MorviError::Kind::invalid, "Bad address.");
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Bad address.");
    const auto* morvi = dynamic_cast<const MorviError*>(&error);
    ASSERT_NE(morvi, nullptr);
    EXPECT_EQ(morvi->kind(), MorviError::Kind::invalid);
    EXPECT_EQ(morvi->message(), "Bad address.");
  }
}

TEST(MorviError, RetryAfterIsNoneUnlessGiven) {
  EXPECT_EQ(MorviError(MorviError::Kind::rateLimited, "Slow down.").retryAfter(), std::nullopt);
  EXPECT_EQ(MorviError(MorviError::Kind::rateLimited, "Slow down.", 0.0).retryAfter(), 0.0);
  EXPECT_EQ(MorviError(MorviError::Kind::rateLimited, "Slow down.", 30.5).retryAfter(), 30.5);
}

TEST(MorviError, KindsComeFromTheirExactRawValues) {
  for (const auto kind : {MorviError::Kind::auth, MorviError::Kind::rateLimited, MorviError::Kind::network,
                          MorviError::Kind::provider, MorviError::Kind::invalid}) {
    EXPECT_EQ(MorviError::kindFromName(MorviError::kindName(kind)), kind);
  }
  EXPECT_EQ(MorviError::kindName(MorviError::Kind::rateLimited), "rateLimited");
  EXPECT_EQ(MorviError::kindFromName("rateLimited"), MorviError::Kind::rateLimited);
  for (const char* other : {"ratelimited", "rate_limited", "RateLimited", "Auth", "", "network "}) {
    EXPECT_EQ(MorviError::kindFromName(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace morvi
