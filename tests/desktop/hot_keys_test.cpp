#include "desktop/hot_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/support/files.h"
#include "core/support/log.h"
#include "platform/fake/fake_platform.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

TEST(HotKeysTest, ParsesCombinationTexts) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"ctrl+alt+cmd+d", "<Control><Alt><Super>d"},
      {"cmd+alt+ctrl+d", "<Control><Alt><Super>d"},
      {"CTRL+ALT+CMD+D", "<Control><Alt><Super>d"},
      {"ctrl+opt+cmd+d", "<Control><Alt><Super>d"},
      {"ctrl+alt+cmd+p", "<Control><Alt><Super>p"},
      {"shift+shift+a", "<Shift>a"},
      {"cmd+f13", "<Super>F13"},
      {"ctrl+f15", "<Control>F15"},
      {"alt+space", "<Alt>space"},
      {"cmd+x+q", "<Super>q"},             // the last key decides
      {"ctrl++alt+d", "<Control><Alt>d"},  // empty pieces are ignored
      {"+ctrl+d+", "<Control>d"},
      {"d", std::nullopt},         // no modifier
      {"ctrl+alt", std::nullopt},  // no key
      {"", std::nullopt},
      {"+", std::nullopt},
      {"ctrl+1", std::nullopt},  // not a key of the table
      {"ctrl+f12", std::nullopt},
      {"ctrl+return", std::nullopt},
      {"cmd+q+1", std::nullopt},  // a piece outside the table clears the key
      {"ctrl+d+hyper", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(HotKeys::parse(text), expected);
  }
}

class HotKeysRegistrationTest : public testing::Test {
 protected:
  // Presses a combination and runs what it queued; how many times each action ran.
  void press(const std::string& accelerator) {
    ASSERT_TRUE(fake.hotKeys.press(accelerator)) << accelerator;
    fake.queue.drain();
  }

  void registerKeys(const std::string& reveal, const std::string& privacy) {
    keys.registerKeys(
        reveal, privacy, [this] { ++reveals; }, [this] { ++privacies; });
  }

  test::TempHome home;
  platform::FakePlatform fake{test::makeTempFolder("config")};
  HotKeys keys{fake.platform()};
  int reveals = 0;
  int privacies = 0;
};

TEST_F(HotKeysRegistrationTest, BindsBothCombinationsAndRunsActionsFromTheMainQueue) {
  registerKeys("ctrl+alt+cmd+d", "ctrl+alt+cmd+p");
  EXPECT_EQ(fake.hotKeys.boundCount(), 2u);
  ASSERT_TRUE(fake.hotKeys.press("<Control><Alt><Super>d"));
  EXPECT_EQ(reveals, 0) << "runs from the main queue, not inside the key handler";
  fake.queue.drain();
  EXPECT_EQ(reveals, 1);
  press("<Control><Alt><Super>p");
  EXPECT_EQ(privacies, 1);

  Log::flush();
  const std::string log = Files::read(Log::url()).value_or("");
  EXPECT_NE(log.find("hotkey 1 registered"), std::string::npos);
  EXPECT_NE(log.find("hotkey 2 registered"), std::string::npos);
  EXPECT_NE(log.find("hotkey 1 pressed"), std::string::npos);
}

TEST_F(HotKeysRegistrationTest, RegisteringAgainReplacesCombinationsAndActions) {
  registerKeys("ctrl+alt+cmd+d", "ctrl+alt+cmd+p");
  int newReveals = 0;
  keys.registerKeys(
      "ctrl+alt+cmd+d", "shift+cmd+x", [&newReveals] { ++newReveals; }, [] {});
  EXPECT_EQ(fake.hotKeys.boundCount(), 2u);
  EXPECT_FALSE(fake.hotKeys.bound("<Control><Alt><Super>p"));
  press("<Control><Alt><Super>d");
  EXPECT_EQ(reveals, 0);
  EXPECT_EQ(newReveals, 1);
}

TEST_F(HotKeysRegistrationTest, OneCombinationForBothTakesOnlyTheLaterAction) {
  registerKeys("ctrl+alt+cmd+d", "cmd+ctrl+alt+d");
  EXPECT_EQ(fake.hotKeys.boundCount(), 1u);
  press("<Control><Alt><Super>d");
  EXPECT_EQ(reveals, 0);
  EXPECT_EQ(privacies, 1);
}

TEST_F(HotKeysRegistrationTest, AFailureLeavesTheOtherCombination) {
  fake.hotKeys.refuse("<Control><Alt><Super>d");
  registerKeys("ctrl+alt+cmd+d", "ctrl+alt+cmd+p");
  EXPECT_FALSE(fake.hotKeys.bound("<Control><Alt><Super>d"));
  EXPECT_TRUE(fake.hotKeys.bound("<Control><Alt><Super>p"));
  registerKeys("ctrl+1", "ctrl+alt+cmd+p");
  EXPECT_EQ(fake.hotKeys.boundCount(), 1u);

  Log::flush();
  const std::string log = Files::read(Log::url()).value_or("");
  EXPECT_NE(log.find("hotkey 1 could not be registered (<Control><Alt><Super>d)"), std::string::npos);
}

TEST_F(HotKeysRegistrationTest, GoingAwayGivesTheCombinationsBack) {
  {
    HotKeys other(fake.platform());
    other.registerKeys(
        "ctrl+shift+a", "ctrl+shift+b", [] {}, [] {});
    EXPECT_EQ(fake.hotKeys.boundCount(), 2u);
  }
  EXPECT_EQ(fake.hotKeys.boundCount(), 0u);
}

}  // namespace
}  // namespace morvi
