#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace morvi {
namespace {

using test::answerValue;
using test::throwing;

class EngineState : public test::EngineFixture {
 protected:
  // A stripe source with one project whose query is shown, fetched once with the answer.
  std::string fetchedSource(const std::string& id, test::Answer answer) {
    addSource(id);
    const auto project = track(id, {"p"}).front();
    connector(Provider::stripe).answerAll(std::move(answer));
    show({query(project.id)});
    return id;
  }
};

TEST_F(EngineState, StartWithEmptyCachePublishesEverySourcePending) {
  addSource("src_a");
  addSource("src_b");
  engine->start();
  engine->stop();

  const auto first = snapshots().front();
  EXPECT_TRUE(first->results.empty());
  ASSERT_EQ(first->sources.size(), 2u);
  for (const auto& [id, status] : first->sources) {
    EXPECT_EQ(status.state, "pending") << id;
    EXPECT_EQ(status.interval, 300) << id;
    EXPECT_FALSE(status.lastFetch) << id;
  }
  EXPECT_EQ(first->at, kStart);
}

TEST_F(EngineState, StartReplacesMemoryWithTheCachedResultsAndPublishesEachTime) {
  cache->saveResults({{"prj_x|revenue|total|7d|", test::okResult(42, kStart - 60)}});
  engine->start();
  engine->start();
  engine->stop();

  const auto published = snapshots();
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0]->results.at("prj_x|revenue|total|7d|")->value, 42);
  EXPECT_EQ(engine->result("prj_x|revenue|total|7d|")->value, 42);
}

TEST_F(EngineState, PowerPublishesOnlyWhenItChanges) {
  engine->setPower({});
  EXPECT_TRUE(snapshots().empty());
  engine->setPower({.onBattery = true, .lowPower = false});
  engine->setPower({.onBattery = true, .lowPower = false});
  EXPECT_EQ(snapshots().size(), 1u);
  engine->setPower({.onBattery = true, .lowPower = true});
  EXPECT_EQ(snapshots().size(), 2u);
}

struct IntervalCase {
  bool onBattery;
  int64_t multiplier;
  Provider provider;
  int64_t sourceMinutes;
  double expected;
};

class EngineInterval : public EngineState, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(EngineInterval, StretchesOnBatteryAndNeverUndercutsTheProvider) {
  const auto& c = GetParam();
  store->update([&](Settings& settings) { settings.batteryMultiplier = c.multiplier; });
  engine->setPower({.onBattery = c.onBattery, .lowPower = false});
  auto source = addSource("src_a", c.provider);
  source.refreshMinutes = c.sourceMinutes;
  EXPECT_EQ(engine->interval(source), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineInterval,
                         ::testing::Values(IntervalCase{false, 3, Provider::stripe, 5, 300},
                                           IntervalCase{true, 1, Provider::stripe, 5, 300},
                                           IntervalCase{true, 0, Provider::stripe, 5, 300},
                                           IntervalCase{true, -4, Provider::stripe, 5, 300},
                                           IntervalCase{true, 2, Provider::stripe, 5, 600},
                                           IntervalCase{true, 3, Provider::stripe, 5, 900},
                                           IntervalCase{false, 2, Provider::plausible, 5, 3600},
                                           IntervalCase{true, 2, Provider::plausible, 90, 10800}));

TEST_F(EngineState, SwitchedOffRefreshHasIntervalZeroAndKeepsItsState) {
  fetchedSource("src_a", answerValue(1));
  store->updateSource("src_a", [](SourceRecord& source) { source.refreshMinutes = 0; });

  const auto shown = status("src_a");
  EXPECT_EQ(shown.state, "ok");
  EXPECT_EQ(shown.interval, 0);
  EXPECT_EQ(shown.lastFetch, kStart);
  EXPECT_FALSE(shown.nextFetch);
  EXPECT_FALSE(engine->interval(store->sources().front()));
}

TEST_F(EngineState, NextFetchFollowsTheLastFetchByTheInterval) {
  fetchedSource("src_a", answerValue(1));
  const auto shown = status("src_a");
  EXPECT_EQ(shown.state, "ok");
  EXPECT_EQ(shown.nextFetch, kStart + 300);
  EXPECT_FALSE(shown.message);
}

TEST_F(EngineState, LowPowerPausesOnlyHealthyAndPendingSources) {
  fetchedSource("src_ok", answerValue(1));
  fetchedSource("src_error", throwing(MorviError::Kind::auth, "Key revoked."));
  fetchedSource("src_offline", throwing(MorviError::Kind::network, "No connection to api.stripe.com."));
  fetchedSource("src_limited", throwing(MorviError::Kind::rateLimited, "Slow down."));
  addSource("src_new");
  engine->setPower({.onBattery = false, .lowPower = true});

  const auto statuses = engine->snapshot().sources;
  EXPECT_EQ(statuses.at("src_ok").state, "paused");
  EXPECT_EQ(statuses.at("src_new").state, "paused");
  EXPECT_EQ(statuses.at("src_error").state, "error");
  EXPECT_EQ(statuses.at("src_offline").state, "offline");
  EXPECT_EQ(statuses.at("src_limited").state, "limited");
  EXPECT_EQ(statuses.at("src_limited").limitedUntil, kStart + 900);
  for (const auto& [id, shown] : statuses) {
    EXPECT_EQ(shown.interval, 0) << id;
    EXPECT_FALSE(shown.nextFetch) << id;
  }

  store->update([](Settings& settings) { settings.refreshInLowPower = true; });
  EXPECT_EQ(status("src_ok").state, "ok");
}

TEST_F(EngineState, BackoffShowsLimitedUntilItEnds) {
  fetchedSource("src_a", throwing(MorviError::Kind::rateLimited, "Slow down.", 120));
  auto shown = status("src_a");
  EXPECT_EQ(shown.state, "limited");
  EXPECT_EQ(shown.limitedUntil, kStart + 120);
  EXPECT_EQ(shown.message, "Slow down.");
  EXPECT_EQ(shown.nextFetch, kStart + 300);

  now = kStart + 121;
  shown = status("src_a");
  EXPECT_EQ(shown.state, "limited");  // the stored state of the last fetch
  EXPECT_EQ(shown.limitedUntil, kStart + 120);
}

TEST_F(EngineState, RemovedSourcesLeaveTheStatuses) {
  fetchedSource("src_a", answerValue(1));
  store->removeSource("src_a");
  EXPECT_TRUE(engine->snapshot().sources.empty());
}

}  // namespace
}  // namespace morvi
