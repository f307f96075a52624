#include "platform/fake/fake_screens.h"

#include <utility>

namespace morvi::platform {

FakeScreens::FakeScreens() {
  screens_.push_back(make(0, std::nullopt, Rect{0, 0, 1920, 1080}));
}

void FakeScreens::change(std::vector<Screen> screens) {
  screens_ = std::move(screens);
  fireChanged();
}

void FakeScreens::fireChanged() {
  // A copy: a listener may register another one.
  const auto handlers = handlers_;
  for (const auto& handler : handlers) handler();
}

Screen FakeScreens::make(int number, std::optional<std::string> uuid, Rect frame) {
  Screen screen;
  screen.number = number;
  screen.uuid = std::move(uuid);
  screen.connector = "DP-" + std::to_string(number + 1);
  screen.name = screen.connector;
  screen.frame = frame;
  screen.workArea = frame;
  return screen;
}

}  // namespace morvi::platform
