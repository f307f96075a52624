#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvi::test {
namespace {

constexpr const char* kReport = "MORVI_REPORT_TEST_FOLDER";

// A test process leaves nothing behind in the temporary folder: this test runs itself again as a
// process of its own, which reports the folder it worked in, and that folder is gone once it ended.
TEST(TestEnvironment, TheProcessFolderGoesWhenTheProcessEnds) {
  if (const char* report = std::getenv(kReport)) {
    writeText(report, makeTempFolder("probe").parent_path().string());
    return;
  }
  const auto report = makeTempFolder("report") / "folder.txt";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") + kReport + "='" +
                              report.string() + "' '" + self +
                              "' --gtest_filter=TestEnvironment.TheProcessFolderGoesWhenTheProcessEnds "
                              ">/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string folder = readText(report);
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.find("morvi-test-"), std::string::npos) << folder;
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

}  // namespace
}  // namespace morvi::test
