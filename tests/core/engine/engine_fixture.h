/*
 * Lets tests run the engine against connectors, a clock, a keyring and a Google sign-in that the
 * test controls. The fixture registers one scripted connector per provider, builds an engine over
 * them and collects the snapshots it publishes. Typically a test adds a source, tracks projects of
 * it, scripts answers and shows queries; the engine then calls the connectors, which record the
 * call and run the scripted answer. Scripts and recordings sit behind the connector's mutex, while
 * answers run outside it, so one held at a gate blocks neither other calls nor the test.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/connector_registry.h"
#include "core/engine/engine.h"
#include "core/engine/worker_pool.h"
#include "core/model/morvi_error.h"
#include "core/storage/cache.h"
#include "core/storage/store.h"
#include "core/support/keychain.h"
#include "core/support/secret_store_memory.h"
#include "support/test_environment.h"

namespace morvi::test {

// A point a connector call stops at: the test learns that the call arrived and decides when it
// goes on. A stop request also lets it go on.
class Gate {
 public:
  // Called by the connector.
  void pass(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    // Neither flag is ever reset, so a gate works once: after open(), later calls pass straight
    // through, and waitArrived() returns at once after the first arrival.
    arrived_ = true;
    changed_.notify_all();
    // Returns on open() or on a stop request and does not say which, so the caller has to look at
    // its stop token afterwards. With the default token there is no stop, and open() is the way
    // on.
    changed_.wait(lock, stop, [&] { return open_; });
  }
  void waitArrived() {
    std::unique_lock lock(mutex_);
    // Has no time limit: if the call never reaches the gate, the test hangs here.
    changed_.wait(lock, [&] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool arrived_ = false;
  bool open_ = false;
};

using Results = std::map<std::string, QueryResult>;
// How a scripted connector answers one project's fetch.
using Answer = std::function<Results(const ProjectRecord&, const std::vector<Query>&, const FetchContext&)>;

inline QueryResult okResult(double value, double asOf) {
  QueryResult result;
  result.status = "ok";
  result.value = value;
  result.asOf = asOf;
  return result;
}

// Every query answered "ok" with the value, as of the context's time.
inline Answer answerValue(double value) {
  // An empty query list gives an empty result. Results are keyed by Query::key(), so two equal
  // queries share one entry.
  return [value](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext& ctx) {
    Results results;
    for (const auto& query : queries) results.emplace(query.key(), okResult(value, ctx.now));
    return results;
  };
}

// Polls until the condition holds; false when it still does not after 30 s.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the deadline, so one that already holds returns without
  // sleeping. It runs on the calling thread, about once a millisecond, and must do its own locking
  // for state other threads change.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline Answer throwing(MorviError::Kind kind, const std::string& message,
                       std::optional<double> retryAfter = std::nullopt) {
  // The return type is spelled out because a body that only throws would deduce void, which does
  // not convert to Answer. Capturing by copy keeps the message alive after this function returns.
  return [=](const ProjectRecord&, const std::vector<Query>&, const FetchContext&) -> Results {
    throw MorviError(kind, message, retryAfter);
  };
}

inline Answer throwingOther() {
  return [](const ProjectRecord&, const std::vector<Query>&, const FetchContext&) -> Results {
    // A plain standard exception carries no MorviError kind and no retry time, unlike what
    // throwing() raises.
    throw std::runtime_error("parser detail");
  };
}

// Waits at the gate, then answers; a stop while waiting ends as a network failure, as the HTTP
// client reports it.
inline Answer waitingAt(std::shared_ptr<Gate> gate, Answer then) {
  return [gate = std::move(gate), then = std::move(then)](
             const ProjectRecord& project, const std::vector<Query>& queries, const FetchContext& ctx) {
    gate->pass(ctx.stop);
    // Checked after the wait because pass() returns the same way for both causes. A stop that
    // comes in after the gate opened but before this line also ends as the failure.
    if (ctx.stop.stop_requested())
      throw MorviError(MorviError::Kind::network, "No connection to example.com.");
    return then(project, queries, ctx);
  };
}

// A connector the test scripts per project (by external id) and that records every call.
class ScriptedConnector : public Connector {
 public:
  // One fetch as the connector saw it. projectId is the record's own id, not the external id that
  // answers are scripted by; secrets and now are copied from the context at the time of the call.
  struct Call {
    std::string projectId;
    std::vector<std::string> keys;
    StringMap secrets;
    double now = 0;
  };

  ScriptedConnector(Provider provider, int64_t minIntervalMinutes, bool takesKey) : takesKey_(takesKey) {
    info_.id = std::string(providerId(provider));
    info_.name = info_.id;
    info_.connect = takesKey ? ConnectKind::key : ConnectKind::googleAccount;
    info_.limits.minIntervalMinutes = minIntervalMinutes;
    // The single metric matches the default metric of EngineFixture::query().
    info_.metrics.push_back(MetricDef{.id = "revenue", .name = "Revenue", .kinds = {"total"}});
  }

  const ProviderInfo& info() const override { return info_; }
  // info_ is not guarded by the mutex, so edits belong before the engine starts using the
  // connector, as the fixture's constructor does them.
  ProviderInfo& editInfo() { return info_; }

  Connected connect(const StringMap& fields) const override {
    if (!takesKey_) return Connector::connect(fields);
    std::lock_guard lock(mutex_);
    // Stored before the scripted error is thrown, so a test can also see the fields of a connect
    // that failed.
    connectFields_ = fields;
    if (connectError_) std::rethrow_exception(connectError_);
    return connected_;
  }

  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override {
    std::function<void(const FetchContext&)> during;
    {
      std::lock_guard lock(mutex_);
      listings_.push_back(ctx.secrets);
      listedSources_.push_back(ctx.source);
      during = duringListing_;
    }
    // Run on a copy without the lock, so the callback may call the connector's own scripting
    // methods, which take the same non-recursive mutex.
    if (during) during(ctx);
    std::lock_guard lock(mutex_);
    // Read only after the callback has run, so a listing or error it scripts already applies to
    // this call. An error wins over a listing.
    if (listError_) std::rethrow_exception(listError_);
    return listing_;
  }

  Results fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                const FetchContext& ctx) const override {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      Call call{project.id, {}, ctx.secrets, ctx.now};
      for (const auto& query : queries) call.keys.push_back(query.key());
      calls_.push_back(std::move(call));
      // Comes after the call was recorded, so the recording shows the secrets as they were before
      // this save. The mutex is held here, so the callback must not call back into this connector.
      if (ctx.saveSecrets && saveOnFetch_) ctx.saveSecrets(*saveOnFetch_);
      const auto found = answers_.find(project.externalId);
      // Copied out under the lock, so rescripting during a running fetch affects later fetches
      // only.
      answer = found != answers_.end() ? found->second : fallbackAnswer_;
    }
    // Outside the lock, because an answer may wait at a Gate; meanwhile other fetches go on and
    // the test can read the recordings.
    return answer(project, queries, ctx);
  }

  // Scripts.
  void answer(const std::string& externalId, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign(externalId, std::move(answer));
  }
  void answerAll(Answer answer) {
    std::lock_guard lock(mutex_);
    // Drops the per-project answers too, so the order matters: answerAll() first, then answer()
    // for the exceptions.
    answers_.clear();
    fallbackAnswer_ = std::move(answer);
  }
  void setConnected(Connected connected) {
    std::lock_guard lock(mutex_);
    connected_ = std::move(connected);
    // Clears an earlier failConnect(), which would otherwise keep winning over the new result.
    connectError_ = nullptr;
  }
  void failConnect(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    connectError_ = std::move(error);
  }
  void setListing(std::vector<RemoteProject> listing) {
    std::lock_guard lock(mutex_);
    listing_ = std::move(listing);
    listError_ = nullptr;
  }
  void failListing(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    listError_ = std::move(error);
  }
  // Runs inside every listing, before it answers, outside the connector's lock.
  void duringListing(std::function<void(const FetchContext&)> during) {
    std::lock_guard lock(mutex_);
    duringListing_ = std::move(during);
  }
  void saveSecretsOnFetch(StringMap secrets) {
    std::lock_guard lock(mutex_);
    saveOnFetch_ = std::move(secrets);
  }

  // Recordings.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<StringMap> listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  std::vector<SourceRecord> listedSources() const {
    std::lock_guard lock(mutex_);
    return listedSources_;
  }
  StringMap connectFields() const {
    std::lock_guard lock(mutex_);
    return connectFields_;
  }
  void forgetCalls() {
    // Clears the recordings of fetches and listings; the scripts and the last connect fields stay.
    std::lock_guard lock(mutex_);
    calls_.clear();
    listings_.clear();
    listedSources_.clear();
  }

 private:
  ProviderInfo info_;
  bool takesKey_;
  // Mutable, like the recordings below, because the connector's overrides are const and still have
  // to lock and record.
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  // Until a test scripts something, each query is answered with the value 1.
  Answer fallbackAnswer_ = answerValue(1);
  Connected connected_;
  std::exception_ptr connectError_;
  std::vector<RemoteProject> listing_;
  std::exception_ptr listError_;
  std::function<void(const FetchContext&)> duringListing_;
  // Once set, it is saved again on each later fetch whose context offers saveSecrets.
  std::optional<StringMap> saveOnFetch_;
  mutable std::vector<Call> calls_;
  mutable std::vector<StringMap> listings_;
  mutable std::vector<SourceRecord> listedSources_;
  mutable StringMap connectFields_;
};

// An engine over a fresh data folder, a file cache in it, the in-memory keyring, scripted
// connectors and a clock the test sets.
class EngineFixture : public ::testing::Test {
 protected:
  // The clock's first value, and the creation time of sources made by addSource().
  static constexpr double kStart = 1'700'000'000;
  static constexpr size_t kPoolThreads = 4;

  // The memory keyring is installed before the store and the engine exist, and the one it replaces
  // is kept for the destructor. Members are built in declaration order, so home and secrets are
  // ready when this list uses them.
  EngineFixture()
      : previousSecrets_(Keychain::useStore(secrets)),
        store(std::make_shared<Store>()),
        cache(std::make_shared<Cache>(home.file("cache.sqlite"))),
        pool(std::make_shared<WorkerPool>(kPoolThreads)) {
    for (auto provider : {Provider::stripe, Provider::github}) add(provider, 1, true);
    for (auto provider : {Provider::claude, Provider::codex, Provider::ga4, Provider::gsc, Provider::youtube,
                          Provider::googleads, Provider::plausible}) {
      add(provider, provider == Provider::plausible ? 60 : 1, false);
    }
    // The keyless ones connect as the shipped connectors say.
    for (auto [provider, tool] :
         {std::pair{Provider::claude, "Claude Code"}, std::pair{Provider::codex, "Codex"}}) {
      // Replaces the googleAccount kind that the connector's constructor picks when takesKey is
      // false.
      connector(provider).editInfo().connect = ConnectKind::localLogs;
      connector(provider).editInfo().localTool = tool;
    }
    ProviderInfo& youtube = connector(Provider::youtube).editInfo();
    youtube.name = "YouTube";
    youtube.connect = ConnectKind::googleChannel;
    youtube.signInScopes = {"https://www.googleapis.com/auth/yt-analytics.readonly",
                            "https://www.googleapis.com/auth/youtube.readonly", "openid", "email"};
    connector(Provider::googleads).editInfo().connect = ConnectKind::googleSignIn;
    for (auto provider : {Provider::ga4, Provider::gsc, Provider::plausible})
      connector(provider).editInfo().listsHosts = true;
    connector(Provider::ga4).editInfo().signInScopes = {"https://www.googleapis.com/auth/analytics.readonly"};
    connector(Provider::gsc).editInfo().signInScopes = {"https://www.googleapis.com/auth/webmasters.readonly"};
    // Comes after the connectors are registered and edited, so the engine starts with their final
    // info.
    engine = Engine::create(parts());
    engine->setHandler([this](std::shared_ptr<const Snapshot> snapshot) {
      // Locked because snapshots may be published on another thread while the test reads the list.
      std::lock_guard lock(snapshotMutex_);
      snapshots_.push_back(std::move(snapshot));
      snapshotAdded_.notify_all();
    });
  }

  ~EngineFixture() override {
    // Pool work has to finish first, as it uses the fixture's members. A call still held at a
    // closed gate would keep this waiting, so tests open their gates before they end.
    pool->waitIdle();
    // Reset by hand because the snapshot list and its mutex are declared after the engine and
    // would otherwise be destroyed before it, while its handler still uses them. A test must not
    // keep its own copy of the pointer.
    engine.reset();
    Keychain::useStore(previousSecrets_);
  }

  Engine::Parts parts() {
    // Each call hands out the same store, cache, registry and pool, so a test can build a second
    // engine over the same data. The callbacks capture the fixture and must not outlive it.
    Engine::Parts parts;
    parts.store = store;
    parts.cache = cache;
    parts.connectors = registry;
    parts.clock = [this] { return now.load(); };
    parts.pool = pool;
    parts.localLogsAvailable = [this](Provider provider) { return logsFound.contains(provider); };
    parts.icons.fetch = [this](const std::string& host) {
      std::lock_guard lock(iconMutex_);
      iconRequests.push_back(host);
      const auto found = siteIcons.find(host);
      // No icon comes back both for a host that is not in the map and for one mapped to nullopt;
      // the request is recorded either way.
      return found != siteIcons.end() ? found->second : std::nullopt;
    };
    parts.icons.download = [this](const std::string& url, const std::string& key) {
      std::lock_guard lock(iconMutex_);
      // Goes into the same list as the host lookups, so their relative order shows: url "u" with
      // key "k" is recorded as "u as k".
      iconRequests.push_back(url + " as " + key);
      const auto found = pictures.find(url);
      return found != pictures.end() ? found->second : std::nullopt;
    };
    parts.googleSignIn = [this](const Settings&, const std::vector<std::string>& scopes,
                                const Engine::OpenURL& open, GoogleOAuth::SignInStop&,
                                const GoogleOAuth::Acceptance& accept, const std::string&) {
      signIns.push_back(scopes);
      open("https://accounts.google.com/o/oauth2/v2/auth");
      // Thrown after the scopes were recorded and the page was opened, so a test can check both
      // for a failed sign-in.
      if (signInError) std::rethrow_exception(signInError);
      std::string asked;
      // Joins with single spaces and no leading one: {"openid", "email"} becomes "openid email".
      for (const auto& scope : scopes) asked += (asked.empty() ? "" : " ") + scope;
      GoogleOAuth::Tokens tokens{signInEmail,
                                 {{"access_token", "at-" + signInEmail},
                                  {"refresh_token", "rt"},
                                  {"scopes", grantedScopes.value_or(asked)}},
                                 ""};
      // Runs before the tokens are returned; if it throws, the sign-in ends with that exception
      // instead.
      if (accept) accept(tokens);
      return tokens;
    };
    return parts;
  }

  ScriptedConnector& connector(Provider provider) { return *connectors_.at(provider); }

  // A stored source with its keyring item (none for an empty ref).
  SourceRecord addSource(const std::string& id, Provider provider = Provider::stripe,
                         std::optional<std::string> ref = std::nullopt, StringMap keys = {{"key", "k1"}}) {
    SourceRecord source;
    source.id = id;
    source.provider = provider;
    source.account = "me@example.com";
    // Without a ref, id "s1" gets "src.s1". An explicit empty ref stays empty, and the keys
    // argument is then ignored.
    source.secretRef = ref.value_or("src." + id);
    source.createdAt = kStart;
    store->addSource(source);
    if (!source.secretRef.empty()) Keychain::set(source.secretRef, keys);
    return source;
  }

  // Tracks projects of the source by external id; answers them in that order.
  std::vector<ProjectRecord> track(const std::string& sourceId, const std::vector<std::string>& externalIds) {
    std::vector<RemoteProject> selection;
    for (const auto& externalId : externalIds)
      selection.push_back({externalId, "Project " + externalId, "", {}});
    store->setProjects(sourceId, selection, {});
    std::vector<ProjectRecord> tracked;
    // The store lists projects of all sources, hence the filter. The returned records carry the
    // ids that query() needs, which differ in role from the external ids passed in.
    for (const auto& project : store->projects()) {
      if (project.sourceId == sourceId) tracked.push_back(project);
    }
    return tracked;
  }

  static Query query(const std::string& projectId, const std::string& metric = "revenue",
                     const std::string& range = "7d") {
    return Query{projectId, metric, QueryKind::total, range, std::nullopt};
  }

  // Shows one dashboard holding the queries and lets the fetch of what it lacks finish; then
  // forgets the calls and snapshots that caused.
  void show(const std::vector<Query>& queries) {
    Json widgets = Json::array();
    for (const auto& q : queries) {
      // One widget per query, all at the same position. The query goes through text, so its JSON
      // need not be of the same type as the widget's.
      widgets.push_back({{"type", "stat"},
                         {"x", 0},
                         {"y", 0},
                         {"w", 4},
                         {"h", 2},
                         {"queries", Json::array({Json::parse(q.toJson().dump())})}});
    }
    store->saveDashboard({{"id", "board"}, {"name", "Board"}, {"widgets", widgets}});
    engine->setActiveDashboards({"board"});
    // Must come before forget(), or fetches still running would be recorded after the clearing. An
    // answer that waits at a gate should therefore be scripted after show(), not before.
    pool->waitIdle();
    forget();
  }

  void forget() {
    for (auto& [provider, connector] : connectors_) connector->forgetCalls();
    // Taken after the connectors' locks have been released, so the two kinds are never held
    // together here. Icon requests and sign-ins are not cleared.
    std::lock_guard lock(snapshotMutex_);
    snapshots_.clear();
  }

  std::vector<std::shared_ptr<const Snapshot>> snapshots() {
    std::lock_guard lock(snapshotMutex_);
    return snapshots_;
  }

  // For snapshots published on another thread (the refresh loop's).
  void waitForSnapshots(size_t count) {
    std::unique_lock lock(snapshotMutex_);
    // Counts all snapshots since the last forget(), not new ones from now: with one already there,
    // a count of 2 waits for one more. There is no time limit.
    snapshotAdded_.wait(lock, [&] { return snapshots_.size() >= count; });
  }

  std::shared_ptr<const Snapshot> lastSnapshot() {
    std::lock_guard lock(snapshotMutex_);
    return snapshots_.empty() ? nullptr : snapshots_.back();
  }

  // Asks the engine for its current state, not the recorded snapshots; at() throws for a source
  // the engine does not list.
  SourceStatus status(const std::string& sourceId) { return engine->snapshot().sources.at(sourceId); }

  // Declared first so that it is destroyed last, after the store and the cache whose file lies in
  // it.
  test::TempHome home;
  // Has to stay above previousSecrets_, whose initializer already uses it.
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<SecretStore> previousSecrets_;
  std::shared_ptr<Store> store;
  std::shared_ptr<Cache> cache;
  std::shared_ptr<ConnectorRegistry> registry = std::make_shared<ConnectorRegistry>();
  std::shared_ptr<WorkerPool> pool;
  // Atomic because the engine's clock callback may read it on another thread while the test moves
  // the time.
  std::atomic<double> now{kStart};
  std::set<Provider> logsFound;
  std::map<std::string, std::optional<std::string>> siteIcons;
  std::map<std::string, std::optional<std::string>> pictures;
  std::vector<std::string> iconRequests;
  // The scripted Google sign-in: the scopes of every sign-in, who signs in, or how it fails.
  std::vector<std::vector<std::string>> signIns;
  std::string signInEmail = "me@example.com";
  // The scopes Google grants; all that were asked when none.
  std::optional<std::string> grantedScopes;
  std::exception_ptr signInError;
  std::shared_ptr<Engine> engine;

 private:
  void add(Provider provider, int64_t minIntervalMinutes, bool takesKey) {
    auto scripted = std::make_shared<ScriptedConnector>(provider, minIntervalMinutes, takesKey);
    // The registry and this map share one object, so what a test scripts through connector() is
    // what the engine calls.
    connectors_.emplace(provider, scripted);
    registry->add(provider, scripted);
  }

  std::map<Provider, std::shared_ptr<ScriptedConnector>> connectors_;
  std::mutex snapshotMutex_;
  std::condition_variable snapshotAdded_;
  std::vector<std::shared_ptr<const Snapshot>> snapshots_;
  std::mutex iconMutex_;
};

}  // namespace morvi::test
