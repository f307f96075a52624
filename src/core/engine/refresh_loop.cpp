#include "core/engine/refresh_loop.h"

#include <utility>

#include "core/engine/engine.h"

namespace morvi {

RefreshLoop::RefreshLoop(std::weak_ptr<Engine> engine)
    : thread_([engine = std::move(engine), signal = signal_](std::stop_token stop) {
        while (!stop.stop_requested()) {
          if (auto strong = engine.lock()) strong->tick(stop);
          std::unique_lock lock(signal->mutex);
          signal->changed.wait_for(lock, stop, period, [&] { return signal->woken; });
          signal->woken = false;
        }
      }) {}

RefreshLoop::~RefreshLoop() {
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
}

void RefreshLoop::wake() {
  std::lock_guard lock(signal_->mutex);
  signal_->woken = true;
  signal_->changed.notify_all();
}

}  // namespace morvi
