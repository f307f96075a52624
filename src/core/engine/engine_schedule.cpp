#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/engine/engine.h"

namespace morvi {
namespace {

// Ad-hoc queries stay needed this long after they were last asked for.
constexpr double kExtraQueryLifetime = 600;

}  // namespace

void Engine::setActiveDashboards(std::vector<std::string> ids) {
  bool firstSinceStart = false;
  {
    std::lock_guard lock(mutex_);
    activeDashboards_ = std::move(ids);
    firstSinceStart = std::exchange(awaitingDashboards_, false);
  }
  if (firstSinceStart) {
    // The scheduled pass that waited for the dashboards runs now rather than a whole period later.
    std::lock_guard loop(loopMutex_);
    if (loop_) loop_->wake();
  }
  post([](Engine& engine) { engine.fetchMissing(); });
}

Engine::Needed Engine::neededQueries() {
  std::vector<std::string> dashboards;
  {
    std::lock_guard lock(mutex_);
    dashboards = activeDashboards_;
  }
  std::vector<Query> list = parts_.store->queries(dashboards);
  const auto settings = parts_.store->settings();
  const double now = parts_.clock();
  std::lock_guard lock(mutex_);
  std::erase_if(extraQueries_,
                [&](const auto& entry) { return now - entry.second.at >= kExtraQueryLifetime; });
  return neededLocked(std::move(list), settings, now);
}

Engine::Needed Engine::neededLocked(std::vector<Query> dashboardQueries, const Settings& settings,
                                    double now) const {
  std::vector<Query> list = std::move(dashboardQueries);
  std::set<std::string> seen;
  for (const auto& query : list) seen.insert(query.key());
  if (settings.headline && seen.insert(settings.headline->query.key()).second) {
    list.push_back(settings.headline->query);
  }
  std::set<std::string> previewOnly;
  for (const auto& [key, extra] : extraQueries_) {
    if (now - extra.at < kExtraQueryLifetime && seen.insert(key).second) {
      list.push_back(extra.query);
      previewOnly.insert(key);
    }
  }
  return {.queries = std::move(list), .previewOnly = std::move(previewOnly)};
}

void Engine::tick(std::stop_token stop) {
  const double now = parts_.clock();
  const auto sources = parts_.store->sources();
  const auto settings = parts_.store->settings();
  std::vector<SourceRecord> due;
  {
    std::lock_guard lock(mutex_);
    if (awaitingDashboards_) return;
    for (const auto& source : sources) {
      const auto iv = intervalFor(source, settings, power_);
      if (!iv) continue;
      const auto last = lastFetch_.find(source.id);
      const double lastFetch = last != lastFetch_.end() ? last->second : 0;
      // A second of slack, so a source taken on one tick is due on the tick one interval later.
      if (now - lastFetch >= *iv - 1) due.push_back(source);
    }
  }
  refresh(due, "schedule", std::move(stop));
}

void Engine::refreshNow(const std::string& reason, const std::optional<std::string>& sourceId) {
  const double now = parts_.clock();
  const auto sources = parts_.store->sources();
  const auto settings = parts_.store->settings();
  std::vector<SourceRecord> taken;
  {
    std::lock_guard lock(mutex_);
    const bool heldByLowPower = power_.lowPower && !settings.refreshInLowPower;
    for (const auto& source : sources) {
      if (sourceId && *sourceId != source.id) continue;
      if (reason == "manual") {
        taken.push_back(source);
        continue;
      }
      if (heldByLowPower) continue;
      const double floor = minimumInterval(source.provider) * 60;
      const double wait = std::min(intervalFor(source, settings, power_).value_or(floor), floor);
      const auto last = lastFetch_.find(source.id);
      if (now - (last != lastFetch_.end() ? last->second : 0) >= wait) taken.push_back(source);
    }
  }
  refresh(taken, reason, {});
}

void Engine::fetchMissing() {
  const auto needed = neededQueries().queries;
  std::unordered_map<std::string, std::string> sourceOfProject;
  for (const auto& project : parts_.store->projects())
    sourceOfProject.try_emplace(project.id, project.sourceId);

  std::set<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& query : needed) {
      if (results_.contains(query.key())) continue;
      const auto found = sourceOfProject.find(query.projectId);
      if (found != sourceOfProject.end()) ids.insert(found->second);
    }
  }
  if (ids.empty()) {
    publish();
    return;
  }
  std::vector<SourceRecord> sources;
  for (const auto& source : parts_.store->sources()) {
    if (ids.contains(source.id)) sources.push_back(source);
  }
  refresh(sources, "new", {});
}

void Engine::refresh(const std::vector<SourceRecord>& sources, const std::string& reason,
                     std::stop_token stop) {
  const auto projects = parts_.store->projects();
  const double now = parts_.clock();

  // Grouped once, outside the lock: a run as wide as its sources would otherwise look through
  // every project and every needed query for each source.
  auto needed = neededQueries();
  std::unordered_map<std::string, std::vector<Query>> neededOfProject;
  for (auto& query : needed.queries) neededOfProject[query.projectId].push_back(std::move(query));
  std::unordered_map<std::string, std::vector<Group>> groupsOfSource;
  for (const auto& project : projects) {
    if (!project.enabled) continue;
    const auto queries = neededOfProject.find(project.id);
    if (queries != neededOfProject.end())
      groupsOfSource[project.sourceId].emplace_back(project, queries->second);
  }

  std::vector<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    for (const auto& source : sources) {
      const Connector* connector = parts_.connectors->get(source.provider);
      if (!connector) continue;
      if (const auto flight = inFlight_.find(source.id); flight != inFlight_.end()) {
        if (reason == "new") flight->second->missedNewQueries = true;
        continue;
      }
      const auto backoff = backoff_.find(source.id);
      if (backoff != backoff_.end() && backoff->second.until > now) continue;

      Job job{.source = source, .connector = connector, .groups = {}, .flight = nullptr, .cache = cache_};
      if (const auto groups = groupsOfSource.find(source.id); groups != groupsOfSource.end()) {
        job.groups = groups->second;
      }
      // With nothing to fetch a source is not taken, so its last fetch stays a real one; only a
      // refresh by hand takes it, to list its projects.
      if (job.groups.empty() && reason != "manual") continue;
      lastFetch_[source.id] = now;
      job.flight = std::make_shared<Flight>();
      inFlight_.emplace(source.id, job.flight);
      jobs.push_back(std::move(job));
    }
  }

  if (jobs.empty()) {
    if (reason == "manual") publish();
    return;
  }
  std::vector<std::function<void()>> tasks;
  tasks.reserve(jobs.size());
  for (const auto& job : jobs) {
    tasks.emplace_back([this, &job, stop] { fetchSource(job, stop); });
  }
  parts_.pool->runAll(std::move(tasks));
  publish();
}

}  // namespace morvi
