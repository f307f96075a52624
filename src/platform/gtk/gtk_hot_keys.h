#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/hot_keys.h"

namespace morvi::platform {

// Global hot keys through keybinder (X11 key grabs on the root window). Elsewhere (Wayland) no
// combination can be taken. Main thread only.
class GtkHotKeyBinder : public HotKeyBinder {
 public:
  GtkHotKeyBinder();
  ~GtkHotKeyBinder() override;

  GtkHotKeyBinder(const GtkHotKeyBinder&) = delete;
  GtkHotKeyBinder& operator=(const GtkHotKeyBinder&) = delete;

  bool bind(const std::string& accelerator, std::function<void()> action) override;
  void unbind(const std::string& accelerator) override;

 private:
  struct Binding;
  struct Bindings;

  static void pressed(const char* keystring, void* data);
  void release(const std::string& normalized);

  // Shared with presses still waiting in the main loop, so a press that arrives after an unbind,
  // a rebind or the binder's end finds nothing to run.
  std::shared_ptr<Bindings> bindings_;
};

}  // namespace morvi::platform
