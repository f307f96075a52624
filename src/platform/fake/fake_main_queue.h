#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/main_queue.h"

namespace morvi::platform {

// A main queue that runs only when a test says so, with timers on a clock the test moves.
class FakeMainQueue : public MainQueue {
 public:
  void post(std::function<void()> task) override;
  TimerId after(double seconds, std::function<void()> task) override;
  TimerId every(double seconds, std::function<void()> task) override;
  void cancel(TimerId timer) override;

  // Runs posted tasks, including those they post, until none is left; returns how many ran.
  size_t drain();
  // Moves the clock on, firing due timers in time order (draining posted tasks after each).
  void advance(double seconds);
  double now() const { return now_; }
  size_t pendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    double due = 0;
    double period = 0;  // 0: fires once
    std::function<void()> task;
  };

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  double now_ = 0;
};

}  // namespace morvi::platform
