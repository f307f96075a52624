#include "platform/fake/fake_system.h"

namespace morvi::platform {

namespace {

// Calls a copy of the list: a listener may add another one.
template <typename Handler, typename... Args>
void tell(const std::vector<Handler>& handlers, Args... args) {
  const auto copy = handlers;
  for (const auto& handler : copy) handler(args...);
}

}  // namespace

void FakeSystemSettings::change(const Appearance& appearance) {
  appearance_ = appearance;
  tell(handlers_);
}

void FakeSystemEvents::setPower(const PowerState& power) {
  power_ = power;
  tell(powerHandlers_);
}

void FakeSystemEvents::setOnline(bool online) {
  online_ = online;
  tell(networkHandlers_, online);
}

void FakeSystemEvents::wake() {
  tell(wakeHandlers_);
}

void FakeSystemEvents::setScreensAsleep(bool asleep) {
  tell(asleepHandlers_, asleep);
}

}  // namespace morvi::platform
