#include "platform/fake/fake_main_queue.h"

#include <limits>
#include <utility>

namespace morvi::platform {

void FakeMainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

MainQueue::TimerId FakeMainQueue::after(double seconds, std::function<void()> task) {
  const TimerId id = nextId_++;
  timers_[id] = Timer{now_ + seconds, 0, std::move(task)};
  return id;
}

MainQueue::TimerId FakeMainQueue::every(double seconds, std::function<void()> task) {
  const TimerId id = nextId_++;
  timers_[id] = Timer{now_ + seconds, seconds, std::move(task)};
  return id;
}

void FakeMainQueue::cancel(TimerId timer) { timers_.erase(timer); }

size_t FakeMainQueue::drain() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

void FakeMainQueue::advance(double seconds) {
  const double end = now_ + seconds;
  drain();
  for (;;) {
    TimerId next = 0;
    double due = std::numeric_limits<double>::infinity();
    for (const auto& [id, timer] : timers_) {
      if (timer.due < due) {
        due = timer.due;
        next = id;
      }
    }
    if (next == 0 || due > end) break;
    now_ = due;
    auto timer = timers_.at(next);
    if (timer.period > 0) {
      timers_[next].due = due + timer.period;
    } else {
      timers_.erase(next);
    }
    timer.task();
    drain();
  }
  now_ = end;
}

}  // namespace morvi::platform
