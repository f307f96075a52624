#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/hot_keys.h"

namespace morvi::platform {

// Hot keys a test presses; combinations it marks as taken are refused.
class FakeHotKeyBinder : public HotKeyBinder {
 public:
  bool bind(const std::string& accelerator, std::function<void()> action) override {
    if (refused_.contains(accelerator)) return false;
    bound_[accelerator] = std::move(action);
    return true;
  }
  void unbind(const std::string& accelerator) override { bound_.erase(accelerator); }

  // Another program holds this combination.
  void refuse(const std::string& accelerator) { refused_.insert(accelerator); }
  bool bound(const std::string& accelerator) const { return bound_.contains(accelerator); }
  size_t boundCount() const { return bound_.size(); }
  // Runs the combination's action; false when it is not bound.
  bool press(const std::string& accelerator) {
    const auto found = bound_.find(accelerator);
    if (found == bound_.end()) return false;
    auto action = found->second;
    action();
    return true;
  }

 private:
  std::map<std::string, std::function<void()>> bound_;
  std::set<std::string> refused_;
};

}  // namespace morvi::platform
