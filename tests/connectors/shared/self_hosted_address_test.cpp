#include "connectors/shared/self_hosted_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/morvi_error.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

TEST(SelfHostedAddressTest, BaseTrimsBlanksAndOneSlashOrFallsBack) {
  struct Case {
    std::string typed;
    std::string base;
  };
  const std::vector<Case> cases{
      {" \thttp://stats.example.com/ \t", "http://stats.example.com"},
      {"https://x.example//", "https://x.example/"},
      {"https://x.example/plausible/", "https://x.example/plausible"},
      {"https://x.example\n", "https://x.example\n"},
      {"", "fb"},
      {"   ", "fb"},
      {"stats.example.com", "fb"},
      {"HTTPS://X.EXAMPLE", "fb"},
      {"ftp://x.example", "fb"},
  };
  for (const Case& c : cases) EXPECT_EQ(SelfHostedAddress::base(c.typed, "fb"), c.base) << c.typed;
}

TEST(SelfHostedAddressTest, CheckRefusesATypedAddressWithoutAnHttpScheme) {
  for (const std::string typed : {"", " \t", "http://stats.example.com", " https://x.example/ "}) {
    SelfHostedAddress::check(typed);
  }
  for (const std::string typed :
       {"stats.example.com:3000", " stats.example.com", "HTTPS://X.EXAMPLE", "ftp://x"}) {
    const MorviError error = test::thrownError([&] { SelfHostedAddress::check(typed); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid) << typed;
    EXPECT_EQ(error.message(), "The address must start with https://.") << typed;
  }
}

}  // namespace
}  // namespace morvi
