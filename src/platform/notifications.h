#pragma once

#include <functional>
#include <string>

namespace morvi::platform {

// Desktop notifications. A notification posted again under the same id replaces the earlier one.
class Notifier {
 public:
  virtual ~Notifier() = default;

  virtual void post(const std::string& id, const std::string& title, const std::string& body,
                    std::function<void()> onActivate) = 0;
};

}  // namespace morvi::platform
