/*
 * Checks WorkerPool and parallelMap from outside: tasks run, failures reach the caller of a run,
 * and the number of threads follows the work up and down again. runAll returns once its tasks have
 * ended, while posted tasks are followed with waitIdle or a latch. Where timing matters, tasks
 * meet at latches or condition variables, or the test polls with a deadline, in place of fixed
 * sleeps.
 */
#include "core/engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace morvi {
namespace {

TEST(WorkerPool, RunAllRunsEveryTaskBeforeReturning) {
  WorkerPool pool(3);
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> tasks(50, [&] { ++ran; });
  pool.runAll(tasks);
  EXPECT_EQ(ran.load(), 50);
}

TEST(WorkerPool, RunAllInsideABusyPoolRunsOnTheCallersThread) {
  WorkerPool pool(1);
  std::atomic<int> ran{0};
  std::latch done(1);
  // The posted task occupies a pool thread while it waits for three more tasks of the same pool.
  // If runAll merely waited for that thread to come free, done would never be counted down.
  pool.post([&] {
    pool.runAll({[&] { ++ran; }, [&] { ++ran; }, [&] { ++ran; }});
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(ran.load(), 3);
}

TEST(WorkerPool, RunAllThrowsTheFirstFailureInListOrderOnceAllEnded) {
  WorkerPool pool(2);
  std::atomic<int> ran{0};
  const auto failing = [&](const char* what) {
    return [&ran, what] {
      ++ran;
      throw std::runtime_error(what);
    };
  };
  try {
    pool.runAll({[&] { ++ran; }, failing("one"), failing("two"), [&] { ++ran; }});
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "one");
  }
  // The failing tasks count themselves before throwing, so 4 shows that the task listed after both
  // failures ran as well.
  EXPECT_EQ(ran.load(), 4);
}

// Tasks that only end once `width` of them run at the same time, or after a deadline far beyond
// any wait for a thread; each says whether it saw the others.
class Gathering {
 public:
  explicit Gathering(int width) : width_(width) {}

  // The task refers to this object, which must outlive the run. One returned function can be run
  // many times, and each call counts as one arrival.
  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++arrived_;
      all_.notify_all();
      // Waiting releases the mutex, so others can arrive; the last arrival finds the condition
      // already true. A timeout leaves met_ alone, so too few threads show as a low count and not
      // as a hang.
      if (all_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= width_; })) ++met_;
    };
  }
  int met() {
    std::lock_guard lock(mutex_);
    return met_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int width_;
  int arrived_ = 0;
  int met_ = 0;
};

// Polls because no call reports when an idle thread has ended.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A run is as wide as its tasks: with one thread kept, twelve tasks that wait for each other all
// run at once, and the threads started for them end once idle.
TEST(WorkerPool, GrowsToTheRunsWidthAndShrinksWhenIdle) {
  // The idle time of 20 ms keeps the wait for shrinking short, and the limit of 64 leaves room for
  // twelve tasks at once.
  WorkerPool pool(1, 64, std::chrono::milliseconds(20));
  Gathering gathering(12);
  pool.runAll(std::vector<std::function<void()>>(12, gathering.task()));
  EXPECT_EQ(gathering.met(), 12);
  EXPECT_TRUE(eventually([&] { return pool.size() == 1; }));

  // Posted work grows it again.
  Gathering posted(5);
  for (int i = 0; i < 5; ++i) pool.post(posted.task());
  pool.waitIdle();
  EXPECT_EQ(posted.met(), 5);
}

TEST(WorkerPool, NeverGrowsBeyondItsMost) {
  WorkerPool pool(1, 3);
  std::latch release(1);
  std::atomic<int> started{0};
  for (int i = 0; i < 10; ++i) {
    pool.post([&] {
      ++started;
      release.wait();
    });
  }
  // No started task can end before release, so three running tasks mean three occupied threads,
  // with seven tasks still queued.
  EXPECT_TRUE(eventually([&] { return started.load() == 3; }));
  EXPECT_EQ(pool.size(), 3u);
  release.count_down();
  pool.waitIdle();
  EXPECT_EQ(started.load(), 10);
}

TEST(WorkerPool, PostedTasksRunAndAThrowingOneIsSwallowed) {
  WorkerPool pool(2);
  std::atomic<int> ran{0};
  pool.post([] { throw std::runtime_error("lost"); });
  for (int i = 0; i < 10; ++i) pool.post([&] { ++ran; });
  pool.waitIdle();
  EXPECT_EQ(ran.load(), 10);
}

TEST(WorkerPool, LastOwnerLettingGoOnAWorkerThreadEndsCleanly) {
  std::latch destroyed(1);
  // The deleter signals after delete has returned, so the test ends only once the destructor is
  // through.
  std::shared_ptr<WorkerPool> pool(new WorkerPool(2), [&](WorkerPool* p) {
    delete p;
    destroyed.count_down();
  });
  std::latch released(1);
  pool->post([keep = pool, &released] { released.wait(); });
  // Has to come before the latch is released: the task still waits then, so its captured copy is
  // the last owner and the pool is destroyed from one of its own threads.
  pool.reset();
  released.count_down();
  destroyed.wait();
}

TEST(WorkerPool, ParallelMapKeepsTheOrderAndTheWidth) {
  std::vector<int> items(40);
  for (int i = 0; i < 40; ++i) items[i] = i;
  std::atomic<int> running{0};
  std::atomic<int> widest{0};
  const auto squares = parallelMap(items, 3, [&](int item) {
    const int now = ++running;
    int seen = widest.load();
    // A failed exchange reloads seen, so the loop ends once a width at least as large is recorded.
    while (now > seen && !widest.compare_exchange_weak(seen, now)) {
    }
    --running;
    return item * item;
  });
  ASSERT_EQ(squares.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(squares[i], i * i);
  EXPECT_LE(widest.load(), 3);
  EXPECT_TRUE(parallelMap(std::vector<int>{}, 8, [](int item) { return item; }).empty());
}

TEST(WorkerPool, ParallelMapStopsStartingAfterAFailureAndThrowsTheEarliest) {
  std::atomic<int> calls{0};
  const auto failAt = [&](int item) {
    ++calls;
    if (item == 3 || item == 5) throw std::runtime_error(std::to_string(item));
    return item;
  };
  std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  try {
    parallelMap(items, 1, failAt);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "3");
  }
  // At width 1 the items run in order: 0, 1, 2 and the failing 3 make four calls, and 4 to 9 are
  // not started.
  EXPECT_EQ(calls.load(), 4);

  try {
    parallelMap(items, 4, failAt);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // At width 4 both 3 and 5 may fail, in either order of time. The number of calls then depends
    // on timing and is not checked.
    EXPECT_EQ(std::string(error.what()), "3");
  }
}

}  // namespace
}  // namespace morvi
