#include "core/engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>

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
  EXPECT_EQ(ran.load(), 4);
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
  std::shared_ptr<WorkerPool> pool(new WorkerPool(2), [&](WorkerPool* p) {
    delete p;
    destroyed.count_down();
  });
  std::latch released(1);
  pool->post([keep = pool, &released] { released.wait(); });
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
  EXPECT_EQ(calls.load(), 4);

  try {
    parallelMap(items, 4, failAt);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "3");
  }
}

}  // namespace
}  // namespace morvi
