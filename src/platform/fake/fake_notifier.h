#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/notifications.h"

namespace morvi::platform {

// Records every notification posted, in order.
class FakeNotifier : public Notifier {
 public:
  struct Posted {
    std::string id;
    std::string title;
    std::string body;
    std::function<void()> onActivate;
  };

  void post(const std::string& id, const std::string& title, const std::string& body,
            std::function<void()> onActivate) override {
    posts_.push_back(Posted{id, title, body, std::move(onActivate)});
  }

  const std::vector<Posted>& posts() const { return posts_; }
  // Clicks the latest notification posted under this id; false when there is none.
  bool activate(const std::string& id) {
    for (auto it = posts_.rbegin(); it != posts_.rend(); ++it) {
      if (it->id != id) continue;
      if (!it->onActivate) return true;
      auto action = it->onActivate;
      action();
      return true;
    }
    return false;
  }

 private:
  std::vector<Posted> posts_;
};

}  // namespace morvi::platform
