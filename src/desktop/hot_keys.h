#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace morvi {

// The two global hot keys (reveal the desktop, toggle privacy). Main thread only.
class HotKeys {
 public:
  explicit HotKeys(platform::HotKeyBinder& binder);

  // Replaces every earlier registration; failures are only logged.
  void registerKeys(const std::string& reveal, const std::string& privacy, std::function<void()> onReveal,
                    std::function<void()> onPrivacy);

 private:
  platform::HotKeyBinder& binder_;
};

}  // namespace morvi
