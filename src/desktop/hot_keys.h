#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace morvi {

// The two global hot keys (reveal the desktop, toggle privacy). Main thread only.
class HotKeys {
 public:
  explicit HotKeys(platform::Platform& platform);
  // Gives every combination back to the system.
  ~HotKeys();

  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // Replaces every earlier registration; failures are only logged. A press runs its action from
  // the main queue, never inside the key handler itself.
  void registerKeys(const std::string& reveal, const std::string& privacy, std::function<void()> onReveal,
                    std::function<void()> onPrivacy);

  // A combination such as "ctrl+alt+cmd+d" as a GTK accelerator ("<Control><Alt><Super>d"): any
  // case, any order, "+" between the pieces (empty pieces ignored). "cmd" is the Super key,
  // "opt" the same as "alt". The last key piece decides; a key outside the letters, "space" and
  // "f13" to "f15" clears it. None without a key or without a modifier.
  static std::optional<std::string> parse(const std::string& text);

 private:
  void pressed(int number);

  platform::HotKeyBinder& binder_;
  platform::MainQueue& main_;
  std::vector<std::string> bound_;
  std::array<std::function<void()>, 2> actions_;
};

}  // namespace morvi
