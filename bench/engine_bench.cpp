// The engine's costs: a refresh run of 200 sources whose provider answers after 100 ms, and
// building, encoding and comparing a snapshot of 10,000 results. bench/app_bench.cpp measures what
// the main thread does with such a snapshot.
//
//   build/release/bench/morvi_bench_engine_bench [--smoke]

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/connector_registry.h"
#include "core/engine/engine.h"
#include "core/engine/worker_pool.h"
#include "core/support/http.h"
#include "core/support/keychain.h"
#include "core/support/secret_store_memory.h"
#include "support/sample_results.h"
#include "support/smoke.h"

namespace morvi {
namespace {

using bench::kNow;
using bench::sampleResult;

constexpr int kQueriesPerSource = 10;

struct Sizes {
  int sources = 200;
  int snapshotResults = 10'000;
  int refreshRuns = 5;     // timed runs of each pool size
  int64_t iterations = 0;  // of each snapshot benchmark; 0 lets the library choose
};
constexpr Sizes kSmokeSizes{.sources = 8, .snapshotResults = 300, .refreshRuns = 1, .iterations = 1};

// Set by main before anything runs.
Sizes sizes;

double processSeconds() {
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
}

// The packaged httplib listens with a backlog of 5: a run opening a hundred connections at once
// would see most of them dropped and retried a second later. Listening again on the bound socket
// raises the backlog.
void widenBacklog(int port) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (const dirent* entry = readdir(fds)) {
    const int fd = atoi(entry->d_name);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) listen(fd, 4096);
  }
  closedir(fds);
}

// A provider on the loopback interface that takes 100 ms over every answer. It runs in a child
// process, forked before the benchmark starts any thread, so the process CPU the run measures is
// the program's alone; the server's own CPU is read from the child's threads and shown apart.
class SlowProvider {
 public:
  SlowProvider() {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("no child process");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(channel[0]);
      serve(channel[1]);
    }
    close(channel[1]);
    if (read(channel[0], &port_, sizeof(port_)) != sizeof(port_) || port_ <= 0) {
      throw std::runtime_error("no loopback port");
    }
    close(channel[0]);
  }
  ~SlowProvider() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/figures"; }

  // The CPU time all threads of the server have used so far.
  double cpuSeconds() const {
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream schedstat(task.path() / "schedstat");
      double nanoseconds = 0;
      if (schedstat >> nanoseconds) total += nanoseconds / 1e9;
    }
    return total;
  }

 private:
  [[noreturn]] static void serve(int channel) {
    httplib::Server server;
    // One worker per connection the engine may hold open at once, and then some.
    server.new_task_queue = [] {
      return new httplib::ThreadPool(static_cast<size_t>(2 * sizes.sources + 16));
    };
    server.set_tcp_nodelay(true);
    // Providers keep a connection for many requests; httplib's default of five would have the
    // runs open new connections every few rounds.
    server.set_keep_alive_max_count(1000);
    server.Get("/figures", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // A type the server does not compress: its compression would count in the server's CPU.
      response.set_content(R"({"value":42})", "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port > 0) widenBacklog(port);
    if (write(channel, &port, sizeof(port)) != sizeof(port) || port <= 0) _exit(1);
    close(channel);
    server.listen_after_bind();
    _exit(0);
  }

  pid_t pid_ = 0;
  int port_ = 0;
};

// One request per project, whatever the number of queries, as real connectors batch them.
class LoopbackConnector : public Connector {
 public:
  explicit LoopbackConnector(std::string url) : url_(std::move(url)) {
    info_.id = "stripe";
    info_.name = "Loopback";
    info_.connect = ConnectKind::key;
    info_.limits.minIntervalMinutes = 1;
  }
  const ProviderInfo& info() const override { return info_; }
  std::vector<RemoteProject> listProjects(const FetchContext&) const override { return {}; }
  std::map<std::string, QueryResult> fetch(const ProjectRecord&, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override {
    const double value =
        HTTP::call("Loopback", {.url = url_, .stop = ctx.stop}).object().at("value").get<double>();
    std::map<std::string, QueryResult> results;
    for (const auto& query : queries) {
      QueryResult result;
      result.status = "ok";
      result.value = value;
      result.asOf = ctx.now;
      results.emplace(query.key(), std::move(result));
    }
    return results;
  }

 private:
  std::string url_;
  ProviderInfo info_;
};

std::vector<std::string> metricNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kQueriesPerSource; ++i) names.push_back("metric_" + std::to_string(i));
  return names;
}

// A data folder of its own with sources of one project each, and an engine over it.
class World {
 public:
  World(size_t poolThreads, size_t mostThreads, const std::string& url, int sources) {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvi-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    home_ = pattern;
    setenv("MORVI_HOME", home_.c_str(), 1);
    Keychain::useStore(std::make_shared<MemorySecretStore>());

    store_ = std::make_shared<Store>();
    cache_ = std::make_shared<Cache>(home_ / "cache.sqlite");
    auto registry = std::make_shared<ConnectorRegistry>();
    registry->add(Provider::stripe, std::make_shared<LoopbackConnector>(url));
    for (int i = 0; i < sources; ++i) {
      SourceRecord source;
      source.id = "src_" + std::to_string(i);
      source.provider = Provider::stripe;
      source.secretRef = "src." + source.id;
      store_->addSource(source);
      Keychain::set(source.secretRef, {{"key", "k"}});
      store_->setProjects(source.id, {{"p", "Project", "", {}}}, {});
    }
    for (const auto& project : store_->projects()) {
      for (const auto& metric : metricNames())
        queries_.push_back({project.id, metric, QueryKind::total, "7d", {}});
    }

    Engine::Parts parts;
    parts.store = store_;
    parts.cache = cache_;
    parts.connectors = registry;
    parts.clock = [] { return kNow; };
    parts.pool = std::make_shared<WorkerPool>(poolThreads, mostThreads);
    parts.localLogsAvailable = [](Provider) { return false; };
    engine_ = Engine::create(std::move(parts));
  }
  ~World() {
    engine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  Engine& engine() { return *engine_; }
  Cache& cache() { return *cache_; }
  const std::vector<Query>& queries() const { return queries_; }

 private:
  std::filesystem::path home_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<Cache> cache_;
  std::shared_ptr<Engine> engine_;
  std::vector<Query> queries_;
};

SlowProvider& provider() {
  static SlowProvider server;
  return server;
}

// Whether every source's last run read its figures: runs that failed fast would time nothing real.
bool everySourceRead(const Engine& engine) {
  const auto sources = engine.snapshot().sources;
  return std::ssize(sources) == sizes.sources &&
         std::ranges::all_of(sources, [](const auto& source) { return source.second.state == "ok"; });
}

// One manual refresh run of 200 sources (2,000 queries; the smoke run's are few); the arguments are
// the threads the pool keeps and the most it grows to (the program's pool keeps 4 and grows to
// 256). The CPU column is the benchmark thread's alone; cpu_ms_per_source counts the program's
// whole process (the pool, the engine, the cache and the HTTP client), server_cpu_ms_per_source
// the loopback server's process, and wall_ms_per_source the run's duration, per source. The kernel
// does much of a loopback packet's receiving work on the sender's time, so each CPU figure holds a
// little of the other side's network work; their sum is the run's whole cost.
void BM_RefreshRun(benchmark::State& state) {
  World world(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)), provider().url(),
              sizes.sources);
  // Asking for every query once makes them needed, and this first run opens the connections.
  const auto answers = world.engine().fetch(world.queries());
  if (answers.size() != world.queries().size() ||
      !std::ranges::all_of(answers, [](const auto& answer) { return answer.second.status == "ok"; })) {
    state.SkipWithError("the first run did not answer every query");
    return;
  }
  double cpu = 0;
  double serverCpu = 0;
  double wall = 0;
  for (auto _ : state) {
    // Read outside the program's window: reading the server's threads costs this process CPU.
    const double serverCpuBefore = provider().cpuSeconds();
    const double cpuBefore = processSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    world.engine().refreshNow("manual", std::nullopt);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    cpu += processSeconds() - cpuBefore;
    serverCpu += provider().cpuSeconds() - serverCpuBefore;
  }
  if (!everySourceRead(world.engine())) {
    state.SkipWithError("a refresh run did not read every source");
    return;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_source"] = cpu / runs / sizes.sources * 1000;
  state.counters["server_cpu_ms_per_source"] = serverCpu / runs / sizes.sources * 1000;
  state.counters["wall_ms_per_source"] = wall / runs / sizes.sources * 1000;
  state.counters["sources"] = sizes.sources;
}

// An engine holding 10,000 results (a third totals, a third 30-day series, a third 10-row lists)
// and 200 sources, or the smoke run's few.
World& snapshotWorld() {
  static const std::unique_ptr<World> world = [] {
    // The loop started with the engine finds nothing to fetch: no source has a needed query.
    auto built = std::make_unique<World>(2, 2, "http://127.0.0.1:9/", sizes.sources);
    std::map<std::string, QueryResult> results;
    for (int i = 0; i < sizes.snapshotResults; ++i) {
      results.emplace("prj_" + std::to_string(i / 10) + "|metric_" + std::to_string(i % 10) + "|total|7d|",
                      sampleResult(i));
    }
    built->cache().saveResults(results);
    built->engine().start();
    built->engine().stop();
    return built;
  }();
  return *world;
}

void BM_SnapshotBuild(benchmark::State& state) {
  auto& engine = snapshotWorld().engine();
  for (auto _ : state) benchmark::DoNotOptimize(engine.snapshot());
  state.counters["results"] = sizes.snapshotResults;
}

void BM_SnapshotEncode(benchmark::State& state) {
  const auto snapshot = snapshotWorld().engine().snapshot();
  size_t bytes = 0;
  for (auto _ : state) {
    const auto text = snapshot.toJsonText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The texts the main thread makes of each published snapshot: the one without time stamps that
// tells whether anything else changed, then the one the pages get.
void BM_SnapshotPushTexts(benchmark::State& state) {
  const auto snapshot = snapshotWorld().engine().snapshot();
  for (auto _ : state) {
    const auto comparison = snapshot.comparisonText();
    const auto text = snapshot.toJsonText();
    benchmark::DoNotOptimize(comparison.data());
    benchmark::DoNotOptimize(text.data());
  }
}

// Two equal snapshots compared result by result: the worst case of telling whether anything
// changed.
void BM_SnapshotCompare(benchmark::State& state) {
  const auto first = snapshotWorld().engine().snapshot();
  const auto second = snapshotWorld().engine().snapshot();
  for (auto _ : state) {
    benchmark::DoNotOptimize(first.results == second.results && first.sources == second.sources);
  }
}

void registerBenchmarks() {
  benchmark::RegisterBenchmark("BM_RefreshRun", BM_RefreshRun)
      ->Args({16, 16})
      ->Args({64, 64})
      ->Args({4, 256})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(sizes.refreshRuns);
  const struct {
    const char* name;
    void (*function)(benchmark::State&);
  } snapshotBenchmarks[] = {{"BM_SnapshotBuild", BM_SnapshotBuild},
                            {"BM_SnapshotEncode", BM_SnapshotEncode},
                            {"BM_SnapshotPushTexts", BM_SnapshotPushTexts},
                            {"BM_SnapshotCompare", BM_SnapshotCompare}};
  for (const auto& [name, function] : snapshotBenchmarks) {
    auto* registered = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
    if (sizes.iterations > 0) registered->Iterations(sizes.iterations);
  }
}

}  // namespace
}  // namespace morvi

int main(int argc, char** argv) {
  if (morvi::bench::takeSmokeFlag(argc, argv)) morvi::sizes = morvi::kSmokeSizes;
  morvi::registerBenchmarks();
  // Forked while the process has one thread.
  morvi::provider();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
