#pragma once

#include <functional>
#include <vector>

#include "platform/screens.h"

typedef struct _GdkMonitor GdkMonitor;

namespace morvi::platform {

// The monitors GDK reports, primary first. On X11 the connector and the EDID come from RandR; the
// identity is a hash of the EDID. Main thread only.
class GtkScreens : public Screens {
 public:
  GtkScreens();
  ~GtkScreens() override;

  GtkScreens(const GtkScreens&) = delete;
  GtkScreens& operator=(const GtkScreens&) = delete;

  std::vector<Screen> list() const override;
  std::vector<Rect> frames() const override;
  // Several changes in one turn of the main loop (a monitor plugged in moves the others) give one
  // call.
  void onChanged(std::function<void()> handler) override { handlers_.push_back(std::move(handler)); }

 private:
  struct Signals;

  void watch(GdkMonitor* monitor);
  void unwatch(GdkMonitor* monitor);
  void changed();

  std::vector<std::function<void()>> handlers_;
  std::vector<GdkMonitor*> monitors_;  // those our handlers are connected to
  unsigned idle_ = 0;
};

}  // namespace morvi::platform
