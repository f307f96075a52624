// The main thread's share of a snapshot of 10,000 results: telling whether anything but the time
// stamps changed, and handing the text to a ready wallpaper page, on the fake platform.
//
//   build/release/bench/morvi_bench_app_bench [--smoke]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app_model.h"
#include "core/support/keychain.h"
#include "core/support/secret_store_memory.h"
#include "platform/fake/fake_platform.h"
#include "support/sample_results.h"
#include "support/smoke.h"

namespace morvi {
namespace {

using bench::kNow;
using bench::sampleResult;

// Results in each snapshot: set by main, the smoke run's fewer.
int results = 10'000;

std::shared_ptr<const Snapshot> sampleSnapshot(double at, double firstValue) {
  auto snapshot = std::make_shared<Snapshot>();
  for (int i = 0; i < results; ++i) {
    snapshot->results["prj_" + std::to_string(i / 10) + "|metric_" + std::to_string(i % 10) + "|total|7d|"] =
        sampleResult(i, at);
  }
  QueryResult first = sampleResult(0, at);
  first.value = firstValue;
  snapshot->results["prj_0|metric_0|total|7d|"] = first;
  for (int i = 0; i < 200; ++i) {
    snapshot->sources["src_" + std::to_string(i)] =
        SourceStatus{.state = "ok", .lastFetch = at, .nextFetch = at + 900, .interval = 900};
  }
  snapshot->at = at;
  return snapshot;
}

std::filesystem::path temporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvi-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  return pattern;
}

// An onboarded model with one dashboard on the wallpaper; its page says it is ready when asked to.
class World {
 public:
  explicit World(bool pageReady) : home_(temporaryFolder()), fake_(home_ / "config") {
    setenv("MORVI_HOME", (home_ / "data").c_str(), 1);
    Keychain::useStore(std::make_shared<MemorySecretStore>());
    app_ = std::make_unique<AppModel>(AppModel::Parts{
        .platform = fake_.platform(),
        .info = AppInfo{},
        .connectors = std::make_shared<ConnectorRegistry>(),
        .localLogsAvailable = [](Provider) { return false; },
        .clock = [] { return kNow; },
    });
    app_->store().saveDashboard(Json{{"id", "main"}, {"name", "Main"}, {"widgets", Json::array()}});
    app_->store().update([](Settings& settings) { settings.onboarded = true; });
    app_->start();
    settle();
    if (!pageReady) return;
    view().send(Json{{"op", "ready"}, {"args", Json::object()}}.dump());
    settle();
  }
  ~World() {
    app_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  AppModel& app() { return *app_; }
  platform::FakeWebView& view() { return fake_.windows.wallpapers().front()->view(); }

 private:
  void settle() {
    do {
      app_->waitForWorkers();
    } while (fake_.queue.drain() != 0);
  }

  std::filesystem::path home_;
  platform::FakePlatform fake_;
  std::unique_ptr<AppModel> app_;
};

// Every snapshot differs from the one before in one figure. With the argument 1 each goes to a
// ready page, which adds the copies of the text into the page's script (the fake view keeps one
// more); with 0 no page is ready, which leaves the model's own work.
void BM_SnapshotArrivedChanged(benchmark::State& state) {
  const bool pageReady = state.range(0) != 0;
  World world(pageReady);
  const std::shared_ptr<const Snapshot> snapshots[] = {sampleSnapshot(kNow, 1), sampleSnapshot(kNow, 2)};
  size_t turn = 0;
  for (auto _ : state) {
    world.app().snapshotArrived(snapshots[turn++ % 2]);
    state.PauseTiming();
    if (world.view().scripts().size() != (pageReady ? 1u : 0u)) state.SkipWithError("unexpected pushes");
    world.view().clearScripts();
    state.ResumeTiming();
  }
}

// Every snapshot only renews the time stamps: none reaches the page.
void BM_SnapshotArrivedOnlyTimeStamps(benchmark::State& state) {
  World world(true);
  const std::shared_ptr<const Snapshot> snapshots[] = {sampleSnapshot(kNow, 1), sampleSnapshot(kNow + 60, 1)};
  world.app().snapshotArrived(snapshots[0]);
  world.view().clearScripts();
  size_t turn = 1;
  for (auto _ : state) world.app().snapshotArrived(snapshots[turn++ % 2]);
  if (!world.view().scripts().empty()) state.SkipWithError("a snapshot of new time stamps reached the page");
}

// The smoke run: small snapshots, one pass of each benchmark.
void registerBenchmarks(bool smoke) {
  if (smoke) results = 300;
  auto* changed = benchmark::RegisterBenchmark("BM_SnapshotArrivedChanged", BM_SnapshotArrivedChanged)
                      ->Arg(0)
                      ->Arg(1)
                      ->Unit(benchmark::kMillisecond);
  auto* onlyTimeStamps =
      benchmark::RegisterBenchmark("BM_SnapshotArrivedOnlyTimeStamps", BM_SnapshotArrivedOnlyTimeStamps)
          ->Unit(benchmark::kMillisecond);
  if (smoke) {
    changed->Iterations(1);
    onlyTimeStamps->Iterations(1);
  }
}

}  // namespace
}  // namespace morvi

int main(int argc, char** argv) {
  morvi::registerBenchmarks(morvi::bench::takeSmokeFlag(argc, argv));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
