#include "core/support/quit_deadline.h"

#include <cstdlib>

namespace morvi {

QuitDeadline::~QuitDeadline() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
  if (watch_.joinable()) watch_.join();
}

void QuitDeadline::start() {
  if (watch_.joinable()) return;
  watch_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // Nothing is logged or flushed on the way out: a thread that never returns may hold any lock.
    if (!finished_.wait_for(lock, grace_, [this] { return done_; })) std::_Exit(EXIT_SUCCESS);
  });
}

}  // namespace morvi
