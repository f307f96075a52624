#pragma once

#include <cstdint>
#include <functional>

namespace morvi::platform {

// The main thread's loop. Application and desktop code runs only on it; work done elsewhere hands
// its continuation back with `post`.
class MainQueue {
 public:
  using TimerId = uint64_t;

  virtual ~MainQueue() = default;

  // Safe from any thread. Tasks run one at a time, in the order they were posted.
  virtual void post(std::function<void()> task) = 0;
  // Main thread only. `after` fires once; `every` fires until cancelled. Cancelling a timer that
  // already ended does nothing.
  virtual TimerId after(double seconds, std::function<void()> task) = 0;
  virtual TimerId every(double seconds, std::function<void()> task) = 0;
  virtual void cancel(TimerId timer) = 0;
};

}  // namespace morvi::platform
