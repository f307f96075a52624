#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvi {

// Bounds the time a quit may take. Quitting waits for the work in flight, and a connector busy in
// code of its own (a hostile reply read slowly, a loop that never ends) would hold it forever:
// once started, the deadline ends the process when the quit has not finished within the grace. The
// work it leaves behind is abandoned whole, as every write to the data folder is complete when its
// call returns (files are replaced in one step, the cache writes in transactions).
class QuitDeadline {
 public:
  explicit QuitDeadline(std::chrono::milliseconds grace) : grace_(grace) {}
  // The quit finished: the process goes on to its end unhindered.
  ~QuitDeadline();

  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;

  // From now on the process ends, with success, at the latest when the grace has passed. Once only.
  void start();

 private:
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace morvi
