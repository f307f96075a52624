#include "core/engine/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <utility>

namespace morvi {

// Shared with the threads, so a thread left running by a destructor on its own thread still finds
// it.
struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  size_t running = 0;
  bool stopping = false;
};

namespace {

// One runAll call: every task is claimed once, by a worker or by the waiting caller.
struct Group {
  explicit Group(std::vector<std::function<void()>> list)
      : tasks(std::move(list)), claimed(tasks.size()), errors(tasks.size()), remaining(tasks.size()) {}

  void runIfUnclaimed(size_t index) {
    if (claimed[index].exchange(true)) return;
    try {
      tasks[index]();
    } catch (...) {
      errors[index] = std::current_exception();
    }
    std::lock_guard lock(mutex);
    if (--remaining == 0) done.notify_all();
  }

  std::vector<std::function<void()>> tasks;
  std::vector<std::atomic<bool>> claimed;
  std::vector<std::exception_ptr> errors;
  std::mutex mutex;
  std::condition_variable done;
  size_t remaining;
};

}  // namespace

WorkerPool::WorkerPool(size_t threads) : state_(std::make_shared<State>()) {
  const size_t count = std::max<size_t>(threads, 1);
  threads_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    threads_.emplace_back([state = state_] { workerLoop(state); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->queue.clear();
  }
  state_->wake.notify_all();
  state_->idle.notify_all();
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void WorkerPool::runAll(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  auto group = std::make_shared<Group>(std::move(tasks));
  const size_t count = group->tasks.size();
  for (size_t i = 0; i < count; ++i) {
    post([group, i] { group->runIfUnclaimed(i); });
  }
  for (size_t i = 0; i < count; ++i) group->runIfUnclaimed(i);
  {
    std::unique_lock lock(group->mutex);
    group->done.wait(lock, [&] { return group->remaining == 0; });
  }
  // Taken out of the group, so the exception is released on this thread whichever thread lets go
  // of the group last.
  std::exception_ptr first;
  for (auto& error : group->errors) {
    if (error && !first) first = error;
    error = nullptr;
  }
  if (first) std::rethrow_exception(first);
}

void WorkerPool::waitIdle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->stopping || (state_->queue.empty() && state_->running == 0); });
}

void WorkerPool::workerLoop(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    if (state->stopping) return;
    auto task = std::move(state->queue.front());
    state->queue.pop_front();
    ++state->running;
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    // Dropped before counting down, so whatever the task held is released when waitIdle returns.
    task = nullptr;
    lock.lock();
    --state->running;
    if (state->queue.empty() && state->running == 0) state->idle.notify_all();
  }
}

}  // namespace morvi
