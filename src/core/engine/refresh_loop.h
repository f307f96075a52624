#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace morvi {

class Engine;

// The engine's 20-second rhythm: a thread of its own that holds the engine weakly, runs one tick,
// then waits 20 s, so each tick begins 20 s after the previous one finished. Stopping is immediate:
// the wait ends at once, and a tick that is running sees the request through its stop token. While
// the engine is gone the loop only waits.
class RefreshLoop {
 public:
  static constexpr std::chrono::seconds period{20};

  // Starts the thread; the first tick runs at once.
  explicit RefreshLoop(std::weak_ptr<Engine> engine);
  // Requests the stop and waits for a running tick to end. Called on the loop's own thread (the
  // last owner of the engine let go there), it leaves the thread to end by itself.
  ~RefreshLoop();

  RefreshLoop(const RefreshLoop&) = delete;
  RefreshLoop& operator=(const RefreshLoop&) = delete;

  // Ends the current wait, so the next tick runs now; during a tick, the next one follows it.
  void wake();

 private:
  // Shared with the thread, so a loop whose object is gone (see the destructor) stays sound.
  struct Signal {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool woken = false;
  };

  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::jthread thread_;
};

}  // namespace morvi
