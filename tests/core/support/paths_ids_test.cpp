#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "core/support/ids.h"
#include "core/support/paths.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

TEST(Paths, DataFolderAndLogFollowMorviHome) {
  test::EnvGuard home("MORVI_HOME"), data("XDG_DATA_HOME"), state("XDG_STATE_HOME");
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("XDG_STATE_HOME", "/xdg/state", 1);

  unsetenv("MORVI_HOME");
  EXPECT_EQ(Paths::root(), "/xdg/data/Morvilane");
  EXPECT_EQ(Paths::logs(), "/xdg/state/Morvilane");

  setenv("MORVI_HOME", "/tmp/mh", 1);
  EXPECT_EQ(Paths::root(), "/tmp/mh");
  EXPECT_EQ(Paths::cache(), "/tmp/mh/cache.sqlite");
  EXPECT_EQ(Paths::dashboards(), "/tmp/mh/dashboards");
  EXPECT_EQ(Paths::logs(), "/tmp/mh/logs");

  setenv("MORVI_HOME", "", 1);
  EXPECT_EQ(Paths::root(), "/xdg/data/Morvilane");
  EXPECT_EQ(Paths::logs(), "/xdg/data/Morvilane/logs");
}

TEST(Ids, PrefixUnderscoreAndTenCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = newId("src");
    ASSERT_EQ(id.size(), 14u);
    EXPECT_EQ(id.substr(0, 4), "src_");
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 4), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(newId("").size(), 11u);
}

}  // namespace
}  // namespace morvi
