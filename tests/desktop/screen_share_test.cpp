#include "desktop/screen_share.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_environment.h"

namespace morvi {
namespace {

TEST(ScreenShare, WindowTitlesThatAnnounceASharedScreen) {
  struct Case {
    const char* title;
    bool sharing;
  };
  const std::vector<Case> cases{
      {"meet.google.com is sharing your screen.", true},
      {"Zoom Is Sharing Your Screen", true},
      {"SHARING YOUR SCREEN", true},
      {"Screen sharing indicator", true},
      {"SCREEN SHARING INDICATOR", true},
      {"Firefox - Screen sharing indicator", false},
      {"screen sharing indicator ", false},
      {"Sharing your screens of data", true},
      {"sharing screen", false},
      {"", false},
      {"Terminal", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenShare::titleAnnouncesSharing(c.title), c.sharing) << c.title;
}

TEST(ScreenShare, ASharingHelperInTheProcessTableCountsBeforeAnyWindow) {
  const auto root = test::makeTempFolder("proc");
  const auto process = [&](const std::string& pid, const std::string& comm) {
    std::filesystem::create_directories(root / pid);
    test::writeText(root / pid / "comm", comm);
  };
  process("1", "systemd\n");
  process("self", "CptHost\n");                      // not a process folder
  process("77", "CptHostX\n");                       // only the whole name counts
  std::filesystem::create_directories(root / "78");  // a process that ended while the table was read
  int titleReads = 0;
  const auto titles = [&titleReads] {
    ++titleReads;
    return std::vector<std::string>{"Editor"};
  };
  EXPECT_FALSE(ScreenShare::isActive(root, titles));
  EXPECT_EQ(titleReads, 1);

  for (const char* name : {"CptHost", "x11vnc", "krfb"}) {
    process("4242", std::string(name) + "\n");
    EXPECT_TRUE(ScreenShare::isActive(root, titles)) << name;
  }
  EXPECT_EQ(titleReads, 1);

  // Without a process table nothing counts, not even a window that says so.
  EXPECT_FALSE(ScreenShare::isActive(root / "missing",
                                     [] { return std::vector<std::string>{"sharing your screen"}; }));
}

TEST(ScreenShare, AProcessTableThatCannotBeListedCountsNothingAndLeavesTheWindowsUnread) {
  const auto folder = test::makeTempFolder("proc-file");
  test::writeText(folder / "table", "1\n");
  int titleReads = 0;
  const auto titles = [&titleReads] {
    ++titleReads;
    return std::vector<std::string>{"Zoom is sharing your screen"};
  };
  EXPECT_FALSE(ScreenShare::isActive(folder / "table", titles));
  EXPECT_FALSE(ScreenShare::processRunning(folder / "table"));
  EXPECT_EQ(titleReads, 0);
}

TEST(ScreenShare, EachScanReadsTheNamesAfresh) {
  // A process keeps its id when it starts another program in its place: the table is read anew
  // every time, never remembered by process id.
  const auto root = test::makeTempFolder("proc");
  std::filesystem::create_directories(root / "500");
  test::writeText(root / "500" / "comm", "sh\n");
  EXPECT_FALSE(ScreenShare::processRunning(root));
  test::writeText(root / "500" / "comm", "x11vnc\n");
  EXPECT_TRUE(ScreenShare::processRunning(root));
  test::writeText(root / "500" / "comm",
                  "x11vnc-wrapper-with-a-name-far-longer-than-any-command" + std::string(300, 'x'));
  EXPECT_FALSE(ScreenShare::processRunning(root));
  std::filesystem::remove_all(root / "500");
  EXPECT_FALSE(ScreenShare::processRunning(root));
}

}  // namespace
}  // namespace morvi
