#include "connectors/shared/comma_list.h"

#include <gtest/gtest.h>

namespace morvi {
namespace {

TEST(CommaListTest, StoredListsRoundTrip) {
  EXPECT_EQ(CommaList::joined({"a.com", "b.org", "a.com"}), "a.com,b.org,a.com");
  EXPECT_EQ(CommaList::joined({}), "");
  EXPECT_EQ(CommaList::split(",a.com,, b.org,"), (std::vector<std::string>{"a.com", " b.org"}));
  EXPECT_TRUE(CommaList::split("").empty());
}

}  // namespace
}  // namespace morvi
