#include "connectors/shared/required_secret.h"

#include <gtest/gtest.h>

#include "core/model/morvi_error.h"
#include "support/thrown_error.h"

namespace morvi::required_secret_test {

TEST(RequiredSecretTest, ServiceSecretGivesTheSecretOrAnAuthErrorNamingServiceAndSecret) {
  FetchContext ctx;
  ctx.secrets = {{"key", "sk-live-1"}, {"token", ""}};

  EXPECT_EQ(serviceSecret(ctx, "key", "Paddle"), "sk-live-1");
  EXPECT_EQ(serviceSecret(ctx, "token", "Gumroad"), "");

  const MorviError error = test::thrownError([&] { serviceSecret(ctx, "p8", "App Store Connect"); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "The App Store Connect p8 is missing.");
}

}  // namespace morvi::required_secret_test
