#pragma once

#include <functional>
#include <string>

namespace morvi::platform {

// Key combinations that work whichever program has the focus. Accelerators are in GTK's form
// ("<Control><Alt><Super>d").
class HotKeyBinder {
 public:
  virtual ~HotKeyBinder() = default;

  // False when the combination could not be taken (another program holds it, or it does not parse).
  virtual bool bind(const std::string& accelerator, std::function<void()> action) = 0;
  virtual void unbind(const std::string& accelerator) = 0;
};

}  // namespace morvi::platform
