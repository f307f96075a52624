#include "core/support/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_environment.h"

namespace morvi {
namespace {

TEST(Files, AtomicReplaceCreatesFoldersAndLeavesNoTemporaryFile) {
  const auto folder = test::makeTempFolder("files");
  const auto target = folder / "a" / "b" / "doc.json";
  ASSERT_TRUE(Files::writeAtomically(target, "one"));
  ASSERT_TRUE(Files::writeAtomically(target, "two"));
  EXPECT_EQ(Files::read(target), "two");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST(Files, FailedWriteReportsFailureAndLeavesNoTrace) {
  const auto folder = test::makeTempFolder("files");
  // A non-empty folder in the target's place makes the final rename fail.
  const auto target = folder / "doc.json";
  test::writeText(target / "inside", "kept");
  EXPECT_FALSE(Files::writeAtomically(target, "new"));
  EXPECT_EQ(test::readText(target / "inside"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  // A file in the place of the parent folder.
  test::writeText(folder / "plain", "x");
  EXPECT_FALSE(Files::writeAtomically(folder / "plain" / "doc.json", "new"));
}

TEST(Files, ReadsOnlyRegularFilesWithinTheLimit) {
  const auto folder = test::makeTempFolder("files");
  EXPECT_FALSE(Files::read(folder));
  EXPECT_FALSE(Files::read(folder / "missing"));
  EXPECT_FALSE(Files::read("/dev/zero"));
  test::writeText(folder / "big", std::string(100, 'x'));
  EXPECT_FALSE(Files::read(folder / "big", 99));
  EXPECT_EQ(Files::read(folder / "big", 100)->size(), 100u);
}

}  // namespace
}  // namespace morvi
