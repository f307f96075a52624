#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"

typedef struct _GtkApplication GtkApplication;

namespace morvi::platform {

// The program's GTK application: one instance per session (a second launch activates the first),
// alive without any window (it lives in the tray), and the owner of every platform object.
// Whatever onStartup builds on the platform must be gone before this object goes.
class GtkBackend {
 public:
  GtkBackend();
  ~GtkBackend();

  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  // Runs the main loop until quit(). onStartup runs once in the first instance, with the platform
  // built; onReopen on every later activation (a second launch). Files and addresses on the command
  // line are accepted and ignored. In a second instance none runs: it hands its activation to
  // the first and returns. onQuit runs once the main loop has ended in the first instance (the
  // platform still built), while it still holds the session's name for the program: a launch while
  // it runs hands itself over and ends, and never starts a second program beside a stopping one.
  int run(int argc, char** argv, std::function<void(Platform&)> onStartup, std::function<void()> onReopen,
          std::function<void()> onQuit = {});
  // Ends the main loop; also on SIGTERM and SIGINT.
  void quit();

  GtkApplication* application() const { return application_; }

 private:
  struct Parts;
  struct Signals;

  GtkApplication* application_ = nullptr;
  std::unique_ptr<Parts> parts_;
  std::function<void(Platform&)> onStartup_;
  std::function<void()> onReopen_;
  std::function<void()> onQuit_;
  bool started_ = false;
  bool held_ = false;
  unsigned signalSources_[2] = {0, 0};
};

}  // namespace morvi::platform
