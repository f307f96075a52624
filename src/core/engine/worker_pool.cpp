#include "core/engine/worker_pool.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <utility>

namespace morvi {

// Shared with the threads, which are detached: a thread left running by a destructor on its own
// thread, or one ending after its idle time, still finds it.
struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::condition_variable ended;
  std::deque<std::function<void()>> queue;
  size_t running = 0;  // tasks
  size_t threads = 0;  // alive
  size_t waiting = 0;  // threads waiting for a task
  size_t kept = 1;
  size_t most = 1;
  std::chrono::milliseconds idleTime{0};
  bool stopping = false;
};

namespace {

// The pool whose thread this is, if any: its destructor does not wait for the thread it runs on.
thread_local const void* tCurrentPool = nullptr;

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

WorkerPool::WorkerPool(size_t threads, size_t most, std::chrono::milliseconds idleTime)
    : state_(std::make_shared<State>()) {
  state_->kept = std::max<size_t>(threads, 1);
  state_->most = std::max(most, state_->kept);
  state_->idleTime = idleTime;
  std::lock_guard lock(state_->mutex);
  for (size_t i = 0; i < state_->kept; ++i) {
    if (!start(state_) && state_->threads == 0) throw std::system_error(EAGAIN, std::generic_category());
  }
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->queue.clear();
  state_->wake.notify_all();
  state_->idle.notify_all();
  const size_t own = tCurrentPool == state_.get() ? 1 : 0;
  state_->ended.wait(lock, [&] { return state_->threads <= own; });
}

size_t WorkerPool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

// Called with the mutex held. False when the system has no thread to give.
bool WorkerPool::start(const std::shared_ptr<State>& state) {
  try {
    std::thread([state] { workerLoop(state); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  ++state->threads;
  return true;
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(task));
    // The threads there are take the task in turn when no more can be started.
    if (state_->queue.size() > state_->waiting && state_->threads < state_->most) start(state_);
  }
  state_->wake.notify_one();
}

void WorkerPool::runAll(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  auto group = std::make_shared<Group>(std::move(tasks));
  const size_t count = group->tasks.size();
  {
    // Queued together, and the pool grown to the run's width in one step: the woken threads do not
    // contend with the caller for the lock once per task.
    std::lock_guard lock(state_->mutex);
    if (!state_->stopping) {
      for (size_t i = 0; i < count; ++i) state_->queue.push_back([group, i] { group->runIfUnclaimed(i); });
      size_t idle = state_->waiting;
      while (state_->queue.size() > idle && state_->threads < state_->most && start(state_)) ++idle;
    }
  }
  state_->wake.notify_all();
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
  tCurrentPool = state.get();
  std::unique_lock lock(state->mutex);
  while (true) {
    ++state->waiting;
    const bool woken =
        state->wake.wait_for(lock, state->idleTime, [&] { return state->stopping || !state->queue.empty(); });
    --state->waiting;
    if (state->stopping) break;
    if (!woken) {
      if (state->threads > state->kept) break;
      continue;
    }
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
  --state->threads;
  state->ended.notify_all();
}

}  // namespace morvi
