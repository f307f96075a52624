#pragma once

#include <functional>
#include <vector>

#include "platform/screens.h"

namespace morvi::platform {

// Monitors a test sets at will. Starts with one 1920 by 1080 monitor without identity.
class FakeScreens : public Screens {
 public:
  FakeScreens();

  std::vector<Screen> list() const override { return screens_; }
  void onChanged(std::function<void()> handler) override { handlers_.push_back(std::move(handler)); }

  // Replaces the list without telling anyone; `change` also tells the listeners.
  void set(std::vector<Screen> screens) { screens_ = std::move(screens); }
  void change(std::vector<Screen> screens);
  void fireChanged();

  // A monitor at the given place, numbered by the caller.
  static Screen make(int number, std::optional<std::string> uuid, Rect frame);

 private:
  std::vector<Screen> screens_;
  std::vector<std::function<void()>> handlers_;
};

}  // namespace morvi::platform
