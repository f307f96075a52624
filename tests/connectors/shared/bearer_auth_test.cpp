#include "connectors/shared/bearer_auth.h"

#include <gtest/gtest.h>

namespace morvi {
namespace {

TEST(BearerAuthTest, SendsTheTokenAsGiven) {
  EXPECT_EQ(bearerAuth("sk-or-1"), (StringMap{{"Authorization", "Bearer sk-or-1"}}));
  EXPECT_EQ(bearerAuth(" padded\n"), (StringMap{{"Authorization", "Bearer  padded\n"}}));
  EXPECT_EQ(bearerAuth(""), (StringMap{{"Authorization", "Bearer "}}));
}

}  // namespace
}  // namespace morvi
