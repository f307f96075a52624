#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace morvi {

// Threads that run posted tasks in the order they were posted.
//
// The engine runs one task per source of a refresh run here and starts its background work
// (fetching what a new dashboard lacks, the first refresh of a new source) with `post`. A run's
// tasks mostly wait on the network, so a run is as wide as its sources: the pool starts a thread
// whenever a task would otherwise wait for one, up to its most, and a thread beyond the few it
// always keeps ends after it has been idle for a while.
class WorkerPool {
 public:
  // How long a thread beyond the kept ones waits for work before it ends.
  static constexpr std::chrono::seconds defaultIdleTime{30};

  // `threads` threads at all times (at least one); `most` in all while tasks wait (at least
  // `threads`).
  explicit WorkerPool(size_t threads, size_t most = 0, std::chrono::milliseconds idleTime = defaultIdleTime);
  // Tasks not started yet are dropped; running ones are waited for. When the last owner lets go on
  // one of the pool's own threads, that thread finishes its task and ends on its own.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads alive now.
  size_t size() const;

  // Queues a task and returns at once. An exception escaping the task is swallowed: a background
  // task reports through the state it changes.
  void post(std::function<void()> task);

  // Runs every task and returns when all have ended. The caller's thread takes part: it runs the
  // tasks no worker has picked up yet, so waiting never deadlocks, also when the caller is itself
  // a task of this pool. When tasks throw, the exception of the first of them in list order is
  // thrown once all have ended.
  void runAll(std::vector<std::function<void()>> tasks);

  // Waits until no task is queued or running. For tests and an orderly shutdown.
  void waitIdle();

 private:
  struct State;
  static bool start(const std::shared_ptr<State>& state);
  static void workerLoop(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

// Applies fn to every item with at most `width` calls at a time and returns the answers in the
// items' order. The caller's thread works too; at most width - 1 helper threads are started, and
// they end before the call returns. After a call throws no further item is started, and the
// exception of the earliest failed item is thrown once the running calls have ended.
template <typename T, typename Fn>
auto parallelMap(const std::vector<T>& items, size_t width, Fn fn)
    -> std::vector<std::invoke_result_t<Fn&, const T&>> {
  using R = std::invoke_result_t<Fn&, const T&>;
  std::vector<std::optional<R>> answers(items.size());
  std::vector<std::exception_ptr> errors(items.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};

  const auto work = [&] {
    while (!failed.load()) {
      const size_t index = next.fetch_add(1);
      if (index >= items.size()) return;
      try {
        answers[index].emplace(fn(items[index]));
      } catch (...) {
        errors[index] = std::current_exception();
        failed.store(true);
      }
    }
  };

  const size_t helpers = std::min(std::max<size_t>(width, 1), items.size());
  {
    std::vector<std::jthread> threads;
    for (size_t i = 1; i < helpers; ++i) threads.emplace_back(work);
    work();
  }
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  std::vector<R> out;
  out.reserve(items.size());
  for (auto& answer : answers) out.push_back(std::move(*answer));
  return out;
}

}  // namespace morvi
