#include "core/engine/refresh_loop.h"

#include <gtest/gtest.h>

#include <latch>

#include "engine_fixture.h"

namespace morvi {
namespace {

using test::answerValue;
using test::Gate;
using test::waitingAt;

class RefreshLoopTest : public test::EngineFixture {
 protected:
  // A stripe source whose headline query is due at once.
  void dueSource() {
    addSource("src_a");
    const auto project = track("src_a", {"p"}).front();
    store->update([&](Settings& settings) { settings.headline = HeadlineSetting{query(project.id), "Revenue"}; });
  }
};

TEST_F(RefreshLoopTest, FirstTickRunsAtOnceAndStoppingReachesIt) {
  dueSource();
  const auto gate = std::make_shared<Gate>();
  connector(Provider::stripe).answerAll(waitingAt(gate, answerValue(1)));
  engine->start();
  gate->waitArrived();
  engine->stop();  // the waiting fetch ends as a network failure; the tick still publishes

  ASSERT_EQ(snapshots().size(), 2u);
  EXPECT_EQ(status("src_a").state, "offline");
}

TEST_F(RefreshLoopTest, StopEndsTheWaitBetweenTicks) {
  dueSource();
  engine->start();
  waitForSnapshots(2);  // start's, then the first tick's
  engine->stop();
  EXPECT_EQ(connector(Provider::stripe).calls().size(), 1u);
  EXPECT_EQ(status("src_a").state, "ok");
}

TEST_F(RefreshLoopTest, WithoutItsEngineTheLoopOnlyWaits) {
  std::weak_ptr<Engine> gone;
  {
    auto brief = Engine::create(parts());
    gone = brief;
  }
  RefreshLoop loop(gone);
}

TEST_F(RefreshLoopTest, EngineLetGoDuringATickEndsOnTheLoopThread) {
  dueSource();
  const auto gate = std::make_shared<Gate>();
  connector(Provider::stripe).answerAll(waitingAt(gate, answerValue(1)));

  // The engine's clock is the last thing it lets go of.
  std::latch destroyed(1);
  auto sentinel = std::shared_ptr<int>(new int(0), [&](int* p) {
    delete p;
    destroyed.count_down();
  });
  auto withSentinel = parts();
  withSentinel.clock = [sentinel, this] { return now.load(); };
  sentinel.reset();
  auto own = Engine::create(withSentinel);
  withSentinel = {};

  own->start();
  gate->waitArrived();
  own.reset();  // the running tick holds the last reference now
  gate->open();
  destroyed.wait();
}

}  // namespace
}  // namespace morvi
