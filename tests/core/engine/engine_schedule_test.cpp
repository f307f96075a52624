#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "engine_fixture.h"

namespace morvi {
namespace {

using test::answerValue;
using test::Gate;
using test::waitingAt;

class EngineSchedule : public test::EngineFixture {
 protected:
  // A stripe source with one tracked project; its query is the headline, so it is needed without
  // a dashboard (and nothing is fetched on the way).
  ProjectRecord headlineSource(const std::string& id) {
    addSource(id);
    const auto project = track(id, {"p"}).front();
    store->update([&](Settings& settings) {
      settings.headline = HeadlineSetting{query(project.id), "Revenue"};
    });
    return project;
  }
  size_t fetches() { return connector(Provider::stripe).calls().size(); }
};

TEST_F(EngineSchedule, NeverFetchedSourceIsDueOnTheFirstTickAndAgainOneIntervalLater) {
  headlineSource("src_a");
  engine->tick();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(snapshots().size(), 1u);

  now = kStart + 298;
  engine->tick();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(snapshots().size(), 1u);  // nothing due: nothing published

  now = kStart + 299;
  engine->tick();
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(EngineSchedule, TickSkipsSourcesSwitchedOffAndEverythingInLowPower) {
  headlineSource("src_a");
  store->updateSource("src_a", [](SourceRecord& source) { source.refreshMinutes = 0; });
  engine->tick();
  EXPECT_EQ(fetches(), 0u);

  store->updateSource("src_a", [](SourceRecord& source) { source.refreshMinutes.reset(); });
  engine->setPower({.onBattery = false, .lowPower = true});
  engine->tick();
  EXPECT_EQ(fetches(), 0u);

  store->update([](Settings& settings) { settings.refreshInLowPower = true; });
  engine->tick();
  EXPECT_EQ(fetches(), 1u);
}

TEST_F(EngineSchedule, ManualRunWithNothingToFetchStillPublishes) {
  engine->refreshNow("manual", std::nullopt);
  EXPECT_EQ(snapshots().size(), 1u);
  engine->refreshNow("wake", std::nullopt);
  EXPECT_EQ(snapshots().size(), 1u);
}

TEST_F(EngineSchedule, TickWithNothingToFetchRecordsNoFetch) {
  addSource("src_a");
  const auto project = track("src_a", {"p"}).front();
  cache->saveResults({{query(project.id).key(), test::okResult(5, kStart - 7200)}});
  engine->start();
  engine->stop();
  engine->setActiveDashboards({});
  pool->waitIdle();
  // A pass while no dashboard holds the query takes nothing: the time shown stays the cache's.
  engine->tick();
  EXPECT_EQ(fetches(), 0u);
  EXPECT_EQ(status("src_a").lastFetch, kStart - 7200);
  EXPECT_FALSE(status("src_a").nextFetch);

  // Shown with a cached result, nothing is missing; the next pass fetches the source at once.
  show({query(project.id)});
  EXPECT_EQ(fetches(), 0u);
  engine->tick();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(status("src_a").lastFetch, kStart);
}

TEST_F(EngineSchedule, SourceWithNothingOnScreenSaysSoAndIsListedWhenRefreshedByHand) {
  addSource("src_a");
  const auto project = track("src_a", {"p"}).front();
  auto shown = status("src_a");
  EXPECT_EQ(shown.state, "pending");
  EXPECT_EQ(shown.message, "Not on a dashboard yet");
  EXPECT_FALSE(shown.lastFetch);

  // Nothing to fetch: a refresh by hand lists the projects, which shows the source works.
  engine->refreshNow("manual", "src_a");
  EXPECT_EQ(fetches(), 0u);
  EXPECT_EQ(connector(Provider::stripe).listings(), (std::vector<StringMap>{{{"key", "k1"}}}));
  EXPECT_EQ(snapshots().size(), 1u);
  shown = status("src_a");
  EXPECT_EQ(shown.state, "ok");
  EXPECT_EQ(shown.message, "Not on a dashboard yet");
  EXPECT_FALSE(shown.lastFetch);  // listed, but no figure was read
  EXPECT_FALSE(shown.nextFetch);  // no scheduled pass will fetch it

  now = kStart + 600;
  connector(Provider::stripe)
      .failListing(std::make_exception_ptr(MorviError(MorviError::Kind::auth, "Key revoked.")));
  engine->tick();
  EXPECT_EQ(connector(Provider::stripe).listings().size(), 1u);  // only a refresh by hand lists
  engine->refreshNow("wake", "src_a");
  EXPECT_EQ(connector(Provider::stripe).listings().size(), 1u);
  engine->refreshNow("manual", "src_a");
  shown = status("src_a");
  EXPECT_EQ(shown.state, "error");
  EXPECT_EQ(shown.message, "Key revoked.");

  // On screen, it is fetched as usual and no longer says it is not.
  connector(Provider::stripe).forgetCalls();
  show({query(project.id)});
  shown = status("src_a");
  EXPECT_EQ(shown.state, "ok");
  EXPECT_FALSE(shown.message);
  EXPECT_EQ(shown.nextFetch, kStart + 600 + 300);
  EXPECT_TRUE(connector(Provider::stripe).listings().empty());
}

TEST_F(EngineSchedule, SourceRefreshedByHandWithoutItsCredentialSaysItIsMissing) {
  addSource("src_a");
  Keychain::remove("src.src_a");
  engine->refreshNow("manual", "src_a");
  EXPECT_EQ(status("src_a").state, "error");
  EXPECT_EQ(status("src_a").message, "The saved credential is missing. Connect this source again.");
  EXPECT_TRUE(connector(Provider::stripe).listings().empty());
}

TEST_F(EngineSchedule, DisabledProjectsAreNotFetched) {
  const auto project = headlineSource("src_a");
  store->updateProject(project.id, [](ProjectRecord& record) { record.enabled = false; });
  engine->refreshNow("manual", std::nullopt);
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(EngineSchedule, BackedOffSourceIsSkippedByEveryReasonAndKeepsItsLastFetch) {
  headlineSource("src_a");
  connector(Provider::stripe).answerAll(test::throwing(MorviError::Kind::rateLimited, "Slow down."));
  engine->refreshNow("manual", std::nullopt);
  ASSERT_EQ(status("src_a").state, "limited");

  now = kStart + 600;
  for (const char* reason : {"manual", "wake", "network", "schedule"}) engine->refreshNow(reason, "src_a");
  engine->tick();
  EXPECT_EQ(fetches(), 1u);
  // Once the back-off has passed, the schedule still counts from the fetch at the start.
  now = kStart + 900;
  EXPECT_EQ(status("src_a").nextFetch, kStart + 300);
}

struct WakeCase {
  const char* reason;
  double sinceLastFetch;
  bool lowPower;
  std::optional<int64_t> sourceMinutes;
  bool taken;
};

class EngineWake : public EngineSchedule, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(EngineWake, TakesSourcesPastTheProviderMinimum) {
  const auto& c = GetParam();
  headlineSource("src_a");
  engine->refreshNow("manual", std::nullopt);
  store->updateSource("src_a", [&](SourceRecord& source) { source.refreshMinutes = c.sourceMinutes; });
  engine->setPower({.onBattery = false, .lowPower = c.lowPower});
  connector(Provider::stripe).forgetCalls();

  now = kStart + c.sinceLastFetch;
  engine->refreshNow(c.reason, "src_a");
  EXPECT_EQ(fetches(), c.taken ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineWake,
                         ::testing::Values(WakeCase{"wake", 30, false, std::nullopt, false},
                                           WakeCase{"wake", 60, false, std::nullopt, true},
                                           WakeCase{"network", 60, false, 0, true},
                                           WakeCase{"network", 59, false, 0, false},
                                           WakeCase{"wake", 600, true, std::nullopt, false},
                                           WakeCase{"manual", 0, true, std::nullopt, true},
                                           WakeCase{"manual", 0, false, 0, true}));

TEST_F(EngineSchedule, RefreshNowOfOneSourceLeavesTheOthers) {
  headlineSource("src_a");
  addSource("src_b");
  engine->refreshNow("manual", "src_b");
  EXPECT_EQ(fetches(), 0u);
  ASSERT_EQ(connector(Provider::stripe).listedSources().size(), 1u);
  EXPECT_EQ(connector(Provider::stripe).listedSources().front().id, "src_b");
  EXPECT_EQ(status("src_a").state, "pending");
  EXPECT_EQ(status("src_b").state, "ok");
}

TEST_F(EngineSchedule, SourceInFlightIsSkippedByAnotherRun) {
  headlineSource("src_a");
  auto gate = std::make_shared<Gate>();
  connector(Provider::stripe).answerAll(waitingAt(gate, answerValue(7)));

  std::jthread first([&] { engine->refreshNow("manual", std::nullopt); });
  gate->waitArrived();
  now = kStart + 5;
  engine->refreshNow("manual", std::nullopt);  // skips the source: nothing fetched, still publishes
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(status("src_a").nextFetch, kStart + 300);  // still counted from the first run
  gate->open();
  first.join();

  EXPECT_EQ(snapshots().size(), 2u);
  EXPECT_EQ(status("src_a").state, "ok");
}

// A run does not take a source already being read, and that reading holds only the figures asked
// for when it began: one put on screen meanwhile is read as soon as it ends, not an interval later.
TEST_F(EngineSchedule, AFigureShownWhileItsSourceIsReadIsReadOnceThatReadingEnds) {
  addSource("src_a");
  const auto projects = track("src_a", {"p1", "p2"});
  show({query(projects[0].id)});
  forget();

  // Every worker busy, so the reading runs on its caller's thread and leaves the pool to the new
  // figure's fetch: the pool can then be waited for while the reading is held at its gate.
  std::latch busy(kPoolThreads);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  for (size_t i = 0; i < kPoolThreads; ++i) {
    pool->post([&busy, released] {
      busy.count_down();
      released.wait();
    });
  }
  busy.wait();
  auto gate = std::make_shared<Gate>();
  connector(Provider::stripe).answerAll(waitingAt(gate, answerValue(7)));
  std::jthread reading([&] { engine->refreshNow("manual", std::nullopt); });
  gate->waitArrived();
  release.set_value();

  show({query(projects[0].id), query(projects[1].id)});  // forgets the reading's call
  EXPECT_EQ(fetches(), 0u);
  gate->open();
  reading.join();
  pool->waitIdle();

  // The source is read whole again, as for any figure it lacks.
  ASSERT_EQ(fetches(), 2u);
  EXPECT_EQ(connector(Provider::stripe).calls()[1].projectId, projects[1].id);
  EXPECT_EQ(engine->result(query(projects[1].id).key())->value, 7);
}

TEST_F(EngineSchedule, OneSnapshotPerRunAfterEverySourceEnded) {
  const auto a = headlineSource("src_a");
  addSource("src_b", Provider::github);
  const auto b = track("src_b", {"q"}).front();
  store->update([&](Settings& settings) { settings.headline.reset(); });
  show({query(a.id), query(b.id)});

  const auto gateA = std::make_shared<Gate>();
  connector(Provider::stripe).answerAll(waitingAt(gateA, answerValue(1)));
  std::jthread run([&] { engine->refreshNow("manual", std::nullopt); });
  gateA->waitArrived();
  EXPECT_TRUE(snapshots().empty());
  gateA->open();
  run.join();

  const auto published = snapshots();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]->results.size(), 2u);
  EXPECT_EQ(published[0]->sources.at("src_a").state, "ok");
  EXPECT_EQ(published[0]->sources.at("src_b").state, "ok");
}

TEST_F(EngineSchedule, ShownDashboardFetchesWholeSourcesThatLackResults) {
  addSource("src_a");
  addSource("src_b", Provider::github);
  const auto a = track("src_a", {"p1", "p2"});
  const auto b = track("src_b", {"q"}).front();
  const auto p2Query = query(a[1].id);
  cache->saveResults({{query(a[0].id).key(), test::okResult(5, kStart - 10)},
                      {query(b.id).key(), test::okResult(6, kStart - 10)}});
  engine->start();
  engine->stop();
  forget();

  show({query(a[0].id), p2Query, query(b.id)});                   // show() forgets; read the results instead
  EXPECT_EQ(engine->result(query(a[0].id).key())->asOf, kStart);  // refetched with its source
  EXPECT_EQ(engine->result(p2Query.key())->value, 1);
  EXPECT_EQ(engine->result(query(b.id).key())->asOf, kStart - 10);  // complete source: untouched
}

TEST_F(EngineSchedule, ShownDashboardWithEverythingAnsweredPublishesWithoutFetching) {
  const auto project = headlineSource("src_a");
  engine->refreshNow("manual", std::nullopt);
  forget();

  engine->setActiveDashboards({});
  pool->waitIdle();
  EXPECT_EQ(fetches(), 0u);
  EXPECT_EQ(snapshots().size(), 1u);
  EXPECT_TRUE(engine->result(query(project.id).key()));
}

TEST_F(EngineSchedule, HeadlineIsNeededWithoutAnyDashboard) {
  const auto project = headlineSource("src_a");
  engine->refreshNow("manual", std::nullopt);
  const auto calls = connector(Provider::stripe).calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].keys, std::vector<std::string>{query(project.id).key()});
  EXPECT_EQ(calls[0].secrets.at("key"), "k1");
  EXPECT_EQ(calls[0].now, kStart);
}

TEST_F(EngineSchedule, AdHocQueriesStayNeededFor600Seconds) {
  addSource("src_a");
  const auto project = track("src_a", {"p"}).front();
  const auto asked = query(project.id, "revenue", "30d");
  engine->fetch({asked});
  connector(Provider::stripe).forgetCalls();

  now = kStart + 599;
  engine->refreshNow("manual", std::nullopt);
  ASSERT_EQ(fetches(), 1u);
  EXPECT_EQ(connector(Provider::stripe).calls()[0].keys, std::vector<std::string>{asked.key()});

  now = kStart + 600;
  engine->refreshNow("manual", std::nullopt);
  EXPECT_EQ(fetches(), 1u);  // forgotten: nothing needed any more
}

}  // namespace
}  // namespace morvi
