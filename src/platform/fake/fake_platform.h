#pragma once

#include <filesystem>

#include "platform/fake/fake_desktop_shell.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_hot_keys.h"
#include "platform/fake/fake_main_queue.h"
#include "platform/fake/fake_notifier.h"
#include "platform/fake/fake_screens.h"
#include "platform/fake/fake_status_item.h"
#include "platform/fake/fake_system.h"
#include "platform/fake/fake_windows.h"
#include "platform/platform.h"

namespace morvi::platform {

// One fake of every system interface, for headless tests of the application and desktop code.
// Outlives everything that uses `platform()`.
class FakePlatform {
 public:
  // Defaults in configHome/Morvilane/defaults.json.
  explicit FakePlatform(const std::filesystem::path& configHome);
  // Defaults at their usual place ($XDG_CONFIG_HOME).
  FakePlatform();

  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  Platform& platform() { return platform_; }

  FakeMainQueue queue;
  FakeScreens screens;
  FakeWindows windows;
  FakeDialogs dialogs{queue};
  FakeDesktopShell shell;
  FakeSystemSettings settings;
  FakeSystemEvents events;
  FakeStatusItem statusItem;
  FakeHotKeyBinder hotKeys;
  FakeNotifier notifier;
  Defaults defaults;

 private:
  Platform platform_;
};

}  // namespace morvi::platform
