#include "core/support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The process umask for the lifetime of the object, so modes do not depend on the caller's.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(previous_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t previous_;
};

TEST(Files, WrittenFilesAndTheFoldersMadeForThemAreTheOwnersOnly) {
  UmaskGuard umask(022);
  const auto folder = test::makeTempFolder("files");
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  ASSERT_TRUE(Files::writeAtomically(folder / "new" / "deeper" / "doc.json", "x"));
  ASSERT_TRUE(Files::writeNew(folder / "new" / "picture.png", "y"));
  EXPECT_EQ(modeOf(folder / "new"), 0700u);
  EXPECT_EQ(modeOf(folder / "new" / "deeper"), 0700u);
  EXPECT_EQ(modeOf(folder / "new" / "deeper" / "doc.json"), 0600u);
  EXPECT_EQ(modeOf(folder / "new" / "picture.png"), 0600u);
  // A folder that was there keeps its mode.
  EXPECT_EQ(modeOf(folder), 0755u);

  test::writeText(folder / "open.txt", "z");
  std::filesystem::permissions(folder / "open.txt", std::filesystem::perms(0664));
  Files::makePrivate(folder / "open.txt");
  Files::makePrivate(folder);
  EXPECT_EQ(modeOf(folder / "open.txt"), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  // Through a link nothing changes: what it points to is not the caller's to tighten.
  const auto outside = test::makeTempFolder("outside");
  std::filesystem::permissions(outside, std::filesystem::perms(0755));
  std::filesystem::create_directory_symlink(outside, folder / "link");
  Files::makePrivate(folder / "link");
  EXPECT_EQ(modeOf(outside), 0755u);
}

TEST(Files, WriteNewNeverReplacesAFile) {
  const auto folder = test::makeTempFolder("files");
  ASSERT_TRUE(Files::writeNew(folder / "a.png", "first"));
  EXPECT_FALSE(Files::writeNew(folder / "a.png", "second"));
  EXPECT_EQ(Files::read(folder / "a.png"), "first");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(Files, TemporaryNamesAreRecognisedByTheirTarget) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {".settings.json.Ab12Z9", "settings.json"},
      {".sources.json.XXXXXX", "sources.json"},
      {".settings.json.Ab12Z", std::nullopt},    // five characters
      {".settings.json.Ab12Z9x", std::nullopt},  // seven
      {".settings.json.Ab-2Z9", std::nullopt},   // not a letter or digit
      {"settings.json.Ab12Z9", std::nullopt},    // not hidden
      {"..Ab12Z9", std::nullopt},                // no target
      {".notes", std::nullopt},
  };
  for (const auto& [name, target] : cases) EXPECT_EQ(Files::temporaryTarget(name), target) << name;
}

TEST(Files, MovingAsideKeepsEveryEarlierCopy) {
  const auto folder = test::makeTempFolder("files");
  const auto file = folder / "sources.json";
  for (const std::string content : {"one", "two", "three"}) {
    test::writeText(file, content);
    ASSERT_TRUE(Files::moveAside(file, ".damaged"));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(test::readText(folder / "sources.json.damaged"), "one");
  EXPECT_EQ(test::readText(folder / "sources.json.damaged-2"), "two");
  EXPECT_EQ(test::readText(folder / "sources.json.damaged-3"), "three");
  EXPECT_EQ(Files::moveAside(folder / "missing.json", ".damaged"), std::nullopt);
}

}  // namespace
}  // namespace morvi
