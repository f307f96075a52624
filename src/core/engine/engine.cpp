/*
 * Builds the engine, starts and stops its refresh loop, and turns its state into snapshots.
 * start() fills memory from the cache, publishes, and then creates the loop; changes of power or
 * settings also go through publish(), which takes a snapshot under mutex_ and calls the handler
 * after releasing it. Source statuses are worked out anew for each snapshot from the stored
 * status, back-offs, fetch times and the queries on screen. Methods ending in Locked expect the
 * caller to hold mutex_ already.
 */
#include "core/engine/engine.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/services/favicons.h"

namespace morvi {
namespace {

constexpr std::string_view kNotOnADashboard = "Not on a dashboard yet";

}  // namespace

std::shared_ptr<Engine> Engine::create(Parts parts) {
  if (!parts.store || !parts.cache || !parts.connectors || !parts.clock || !parts.pool ||
      !parts.localLogsAvailable) {
    throw std::invalid_argument("Engine needs a store, a cache, connectors, a clock, a pool and a log check");
  }
  if (!parts.icons.fetch) parts.icons.fetch = Favicons::fetch;
  if (!parts.icons.download) parts.icons.download = Favicons::download;
  if (!parts.googleSignIn) {
    parts.googleSignIn = [](const Settings& settings, const std::vector<std::string>& scopes,
                            const OpenURL& open, GoogleOAuth::SignInStop& stop,
                            const GoogleOAuth::Acceptance& accept, const std::string& loginHint) {
      return GoogleOAuth::authorize(GoogleOAuth::client(settings), scopes, open, 300, &stop, accept,
                                    loginHint);
    };
  }
  // Kept apart from the other parts: it is replaced when all data are deleted.
  auto cache = std::move(parts.cache);
  // The constructor is private, so std::make_shared could not call it. Shared ownership is
  // required because weak_from_this() serves the loop and the posted tasks.
  return std::shared_ptr<Engine>(new Engine(std::move(parts), std::move(cache)));
}

Engine::Engine(Parts parts, std::shared_ptr<Cache> cache)
    : parts_(std::move(parts)), cache_(std::move(cache)) {}

Engine::~Engine() {
  std::lock_guard lock(loopMutex_);
  loop_.reset();
}

void Engine::setHandler(SnapshotHandler handler) {
  std::lock_guard lock(mutex_);
  onSnapshot_ = std::move(handler);
}

void Engine::start() {
  std::map<std::string, EncodedResult> loaded;
  std::map<std::string, double> readAt;
  for (auto& [key, result] : currentCache()->loadResults()) {
    // The part of a key before '|' is its project id, so "p1|x" counts for "p1". A new entry
    // starts at 0 and rises to the newest asOf among the project's results.
    double& newest = readAt[key.substr(0, key.find('|'))];
    newest = std::max(newest, result.asOf);
    // The move comes last because asOf is read from the result above. The hint only speeds up keys
    // that arrive in ascending order; other orders still insert correctly.
    loaded.emplace_hint(loaded.end(), key, std::move(result));
  }
  {
    std::lock_guard lock(mutex_);
    results_ = std::move(loaded);
    cachedReadAt_ = std::move(readAt);
    awaitingDashboards_ = true;
  }
  // Called after the block has released mutex_: publish() locks it again, and a std::mutex cannot
  // be taken twice by one thread.
  publish();
  std::lock_guard lock(loopMutex_);
  // The old loop is destroyed before its successor is built, so a second start() never leaves two
  // running.
  loop_.reset();
  loop_ = std::make_unique<RefreshLoop>(weak_from_this());
}

void Engine::stop() {
  std::lock_guard lock(loopMutex_);
  loop_.reset();
}

void Engine::setPower(Power power) {
  {
    std::lock_guard lock(mutex_);
    if (power == power_) return;
    power_ = power;
  }
  publish();
}

Snapshot Engine::snapshot() const {
  const auto sources = parts_.store->sources();
  const auto settings = parts_.store->settings();
  const double now = parts_.clock();
  std::lock_guard lock(mutex_);
  return snapshotLocked(sources, settings, now);
}

std::optional<double> Engine::interval(const SourceRecord& source) const {
  const auto settings = parts_.store->settings();
  Power power;
  {
    std::lock_guard lock(mutex_);
    power = power_;
  }
  return intervalFor(source, settings, power);
}

std::optional<QueryResult> Engine::result(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = results_.find(key);
  if (found == results_.end()) return std::nullopt;
  return *found->second;
}

void Engine::settingsChanged() {
  publish();
}

const Connector& Engine::connectorFor(Provider provider) const {
  const Connector* connector = parts_.connectors->get(provider);
  if (!connector) throw std::out_of_range("no connector for " + std::string(providerId(provider)));
  return *connector;
}

bool Engine::readsLocalLogs(Provider provider) const {
  const Connector* connector = parts_.connectors->get(provider);
  return connector && connector->info().connect == ConnectKind::localLogs;
}

double Engine::minimumInterval(Provider provider) const {
  const Connector* connector = parts_.connectors->get(provider);
  return connector ? static_cast<double>(connector->info().limits.minIntervalMinutes) : 0.0;
}

// Seconds between scheduled fetches. A source set to 5 minutes whose provider asks for at least
// 15, on battery with a multiplier of 2, gets max(5, 15) * 2 * 60 = 1800.
std::optional<double> Engine::intervalFor(const SourceRecord& source, const Settings& settings,
                                          Power power) const {
  if (power.lowPower && !settings.refreshInLowPower) return std::nullopt;
  // The source's own setting wins over the general one even when it is 0, which takes that source
  // off the schedule.
  const int64_t minutes = source.refreshMinutes.value_or(settings.refreshMinutes);
  if (minutes <= 0) return std::nullopt;
  const double floor = minimumInterval(source.provider);
  // A multiplier below 2 counts as 1, so running on battery can lengthen the interval but never
  // shorten it.
  const double factor = power.onBattery && settings.batteryMultiplier >= 2
                            ? static_cast<double>(settings.batteryMultiplier)
                            : 1.0;
  return std::max(static_cast<double>(minutes), floor) * factor * 60.0;
}

// Joins queries to sources through the project ids; a query whose project is disabled or no longer
// listed adds nothing.
std::set<std::string> Engine::sourcesOf(const std::vector<Query>& needed,
                                        const std::vector<ProjectRecord>& projects) {
  std::set<std::string> projectIds;
  for (const auto& query : needed) projectIds.insert(query.projectId);
  std::set<std::string> out;
  for (const auto& project : projects) {
    if (project.enabled && projectIds.contains(project.id)) out.insert(project.sourceId);
  }
  return out;
}

std::optional<double> Engine::lastReadLocked(const std::string& sourceId,
                                            const std::vector<ProjectRecord>& projects) const {
  // A read since start settles it. Otherwise the newest cached time among the source's projects is
  // used, and a time of 0 counts as no read.
  if (const auto read = lastRead_.find(sourceId); read != lastRead_.end()) return read->second;
  std::optional<double> newest;
  for (const auto& project : projects) {
    if (project.sourceId != sourceId) continue;
    const auto cached = cachedReadAt_.find(project.id);
    if (cached != cachedReadAt_.end() && cached->second > 0) newest = std::max(newest.value_or(0), cached->second);
  }
  return newest;
}

// Works on a copy of each stored status, so "limited" and "paused" appear only in the answer. A
// running back-off takes precedence over the schedule.
std::map<std::string, SourceStatus> Engine::allStatusesLocked(const std::vector<SourceRecord>& sources,
                                                              const Settings& settings, double now) const {
  const bool heldByLowPower = power_.lowPower && !settings.refreshInLowPower;
  const auto projects = parts_.store->projects();
  const auto needed = neededLocked(parts_.store->queries(activeDashboards_), settings, now);
  const auto fetched = sourcesOf(needed.queries, projects);
  const auto failed = failedFiguresLocked(needed, projects);
  std::map<std::string, SourceStatus> out;
  for (const auto& source : sources) {
    const auto stored = statuses_.find(source.id);
    SourceStatus status = stored != statuses_.end() ? stored->second : SourceStatus{.state = "pending"};

    // Only a source in good standing takes on a figure's failure; any other state keeps the
    // message it has.
    if (status.state == "ok") {
      const auto figure = failed.find(source.id);
      if (figure != failed.end()) status.message = figure->second;
    }
    // The time shown is that of figures actually read: a failed fetch, or one that only listed the
    // projects, leaves it where it was.
    status.lastFetch = lastReadLocked(source.id, projects);
    const auto iv = intervalFor(source, settings, power_);
    status.interval = iv.value_or(0);
    // A source with nothing on screen is not fetched on schedule: no next fetch, and it says why.
    const bool onScreen = fetched.contains(source.id);
    // Comes after the failed figure's message, which it must not replace.
    if (!onScreen && !status.message) status.message = std::string(kNotOnADashboard);
    // The schedule counts from when a run last took the source, not from the read time shown as
    // lastFetch, so a failed fetch also waits a full interval.
    const auto taken = lastFetch_.find(source.id);
    const auto nextFetch =
        taken != lastFetch_.end() && iv && onScreen ? std::optional(taken->second + *iv) : std::nullopt;

    const auto backoff = backoff_.find(source.id);
    // A back-off that has run out is passed over, not erased. For a source taken at 1000 with an
    // interval of 600, one lasting until 1900 gives a next fetch at 1900, and one until 1300 gives
    // 1600.
    if (backoff != backoff_.end() && backoff->second.until > now) {
      status.state = "limited";
      status.limitedUntil = backoff->second.until;
      // Tried again once both the interval and the back-off have passed.
      status.nextFetch = nextFetch ? std::optional(std::max(*nextFetch, backoff->second.until)) : std::nullopt;
    } else if (iv) {
      status.nextFetch = nextFetch;
    } else {
      status.nextFetch = std::nullopt;
      // Low power hides only "ok" and "pending"; other states, such as a failure, stay visible.
      if ((status.state == "ok" || status.state == "pending") && heldByLowPower) status.state = "paused";
    }
    out.insert_or_assign(source.id, std::move(status));
  }
  return out;
}

std::map<std::string, std::string> Engine::failedFiguresLocked(const Needed& needed,
                                                              const std::vector<ProjectRecord>& projects) const {
  std::unordered_map<std::string, std::string> sourceOfProject;
  for (const auto& project : projects) {
    if (project.enabled) sourceOfProject.try_emplace(project.id, project.sourceId);
  }
  std::map<std::string, std::string> out;
  for (const auto& query : needed.queries) {
    const std::string key = query.key();
    const auto source = sourceOfProject.find(query.projectId);
    // Once a source has an entry its later queries are skipped, so the message is that of its
    // first failed figure in query order.
    if (source == sourceOfProject.end() || needed.previewOnly.contains(key) || out.contains(source->second)) continue;
    const auto held = results_.find(key);
    if (held != results_.end() && held->second->error) out.emplace(source->second, *held->second->error);
  }
  return out;
}

Snapshot Engine::snapshotLocked(const std::vector<SourceRecord>& sources, const Settings& settings,
                                double now) const {
  return Snapshot{.results = results_, .sources = allStatusesLocked(sources, settings, now), .at = now};
}

void Engine::publish() {
  // Held until the handler returns, which keeps snapshots in order. A handler that published from
  // the same thread would block here on itself.
  std::lock_guard order(publishMutex_);
  const auto sources = parts_.store->sources();
  const auto settings = parts_.store->settings();
  const double now = parts_.clock();
  SnapshotHandler handler;
  std::shared_ptr<const Snapshot> snapshot;
  {
    std::lock_guard lock(mutex_);
    if (!onSnapshot_) return;
    // Copied so that setHandler() can replace the handler while this call is still running.
    handler = onSnapshot_;
    snapshot = std::make_shared<const Snapshot>(snapshotLocked(sources, settings, now));
  }
  handler(std::move(snapshot));
}

void Engine::post(std::function<void(Engine&)> fn) {
  // The task holds the engine weakly, so waiting in the pool does not prolong its life. Once
  // started, the locked pointer keeps the engine alive until fn returns.
  parts_.pool->post([weak = weak_from_this(), fn = std::move(fn)] {
    if (const auto self = weak.lock()) fn(*self);
  });
}

std::shared_ptr<Cache> Engine::currentCache() const {
  std::lock_guard lock(mutex_);
  // The caller shares ownership, so its cache object survives even if the engine switches to a new
  // one meanwhile.
  return cache_;
}

void Engine::forgetProjectLocked(const std::string& projectId) {
  cache_->deleteResults(projectId);
  // Rows still queued must go too, or the next save would write the deleted results back.
  dropPendingLocked(projectId);
  cachedReadAt_.erase(projectId);
  // The '|' belongs to the prefix: without it, forgetting "p1" would also erase the results of
  // "p10".
  const std::string prefix = projectId + "|";
  // The map is sorted, so the project's keys lie side by side from here and the loop can stop at
  // the first other key.
  auto it = results_.lower_bound(prefix);
  while (it != results_.end() && it->first.starts_with(prefix)) it = results_.erase(it);
}

}  // namespace morvi
