#include "core/engine/refresh_loop.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/engine/engine.h"

namespace morvi {

RefreshLoop::RefreshLoop(std::weak_ptr<Engine> engine)
    : thread_([engine = std::move(engine)](std::stop_token stop) {
        // Local to the thread, so a loop whose object is gone (see the destructor) stays sound.
        std::mutex mutex;
        std::condition_variable_any wake;
        while (!stop.stop_requested()) {
          if (auto strong = engine.lock()) strong->tick(stop);
          std::unique_lock lock(mutex);
          wake.wait_for(lock, stop, period, [] { return false; });
        }
      }) {}

RefreshLoop::~RefreshLoop() {
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
}

}  // namespace morvi
