#pragma once

#include <functional>
#include <map>

#include "platform/main_queue.h"

namespace morvi::platform {

// The GLib main loop's default context as the main queue.
class GtkMainQueue : public MainQueue {
 public:
  ~GtkMainQueue() override;

  void post(std::function<void()> task) override;
  TimerId after(double seconds, std::function<void()> task) override;
  TimerId every(double seconds, std::function<void()> task) override;
  void cancel(TimerId timer) override;

 private:
  struct Timer;

  TimerId schedule(double seconds, bool repeat, std::function<void()> task);

  std::map<TimerId, unsigned> sources_;  // timer id -> GLib source id
  TimerId nextId_ = 1;
};

}  // namespace morvi::platform
