#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/clock.h"
#include "core/engine/connector.h"
#include "core/engine/connector_registry.h"
#include "core/engine/refresh_loop.h"
#include "core/engine/worker_pool.h"
#include "core/google/google_oauth.h"
#include "core/model/encoded_result.h"
#include "core/model/morvi_error.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/model/records.h"
#include "core/model/snapshot.h"
#include "core/model/source_status.h"
#include "core/storage/cache.h"
#include "core/storage/store.h"

namespace morvi {

// The data side's one long-lived object: it keeps every query result and every source's status,
// decides when each source is fetched, runs the connectors, connects and removes sources, and
// publishes snapshots.
//
// Its state is touched only under its own mutex, which is never held while a connector, the
// network, the keyring or a callback runs. Operations are plain blocking calls: the application
// makes them off its main thread, and they block the caller, never the engine. Each source of a
// refresh run is fetched by its own task on the worker pool; the run waits for all of them and
// publishes once.
//
// Always owned by a shared_ptr (see create): the refresh loop and background tasks hold it weakly.
class Engine : public std::enable_shared_from_this<Engine> {
 public:
  struct Power {
    bool onBattery = false;
    bool lowPower = false;  // the system's power-saver mode

    bool operator==(const Power&) const = default;
  };

  // A connection waiting for the user to pick the projects to track.
  struct Pending {
    SourceRecord source;
    std::vector<RemoteProject> projects;  // in the connector's order
    std::string note;                     // shown above the project picker; may be empty
    std::string listNote;                 // the listing was cut short; empty when it is whole
  };

  using SnapshotHandler = std::function<void(std::shared_ptr<const Snapshot>)>;
  // Brings an address up in the user's browser.
  using OpenURL = std::function<void(const std::string&)>;
  // Runs one Google sign-in in the browser for the settings' OAuth client and the scopes, asking
  // for the account the hint names when it is not empty; the acceptance judges its tokens and
  // finishes the connection before the browser is told the outcome.
  using GoogleSignIn = std::function<GoogleOAuth::Tokens(
      const Settings&, const std::vector<std::string>& scopes, const OpenURL&, GoogleOAuth::SignInStop&,
      const GoogleOAuth::Acceptance&, const std::string& loginHint)>;

  // Where project icons come from: the site-icon service. Both answer the stored file name, or
  // none when no icon could be got; neither throws.
  struct IconSource {
    std::function<std::optional<std::string>(const std::string& host)> fetch;
    std::function<std::optional<std::string>(const std::string& url, const std::string& key)> download;
  };

  // The collaborators. All are required but two, which default to the real services: the icons to
  // Favicons, googleSignIn to the browser sign-in of GoogleOAuth with a 300 s limit. Sources of a
  // provider the registry does not offer are left out of refresh runs; connecting or listing one
  // throws std::out_of_range.
  struct Parts {
    std::shared_ptr<Store> store;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<const ConnectorRegistry> connectors;
    Clock clock;
    std::shared_ptr<WorkerPool> pool;
    // Whether the local AI tool of a provider (claude, codex) has written any log folder here.
    std::function<bool(Provider)> localLogsAvailable;
    IconSource icons;
    GoogleSignIn googleSignIn;
  };

  // Throws std::invalid_argument when a required part is missing.
  static std::shared_ptr<Engine> create(Parts parts);
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Lifecycle and snapshots.

  // Replaces the snapshot handler. It is called on the publishing thread, without the engine's
  // lock, one snapshot at a time in publication order; it must hand the snapshot on and return,
  // and must not itself make engine calls that publish.
  void setHandler(SnapshotHandler handler);
  // Loads the cached results, publishes, and (re)starts the refresh loop. Its scheduled passes wait
  // for the dashboards on screen: the first runs as soon as setActiveDashboards tells them.
  void start();
  // Stops the refresh loop; a running tick sees the stop.
  void stop();
  // Publishes when the power state changed.
  void setPower(Power power);
  Snapshot snapshot() const;
  // The source's refresh interval in seconds; none while it is not refreshed on schedule.
  std::optional<double> interval(const SourceRecord& source) const;

  // Scheduling and refresh runs.

  // Shows these dashboards and fetches, in the background, what their queries lack.
  void setActiveDashboards(std::vector<std::string> ids);
  // One scheduled pass over the sources; fetches report the stop as a network failure. Between
  // start and the first setActiveDashboards it does nothing: the queries on screen are not known.
  void tick(std::stop_token stop = {});
  // Refreshes on request: "manual" takes every source (of sourceId, when given) whatever its
  // schedule; other reasons take the sources whose provider's minimum interval has passed. A
  // source taken by hand without any query on screen lists its projects instead, which shows
  // whether it works.
  void refreshNow(const std::string& reason, const std::optional<std::string>& sourceId);

  // Ad-hoc queries.

  // Answers what memory holds, refreshing first the sources of queries without a good result.
  // The queries are the editor's previews: accepted ones are kept current for 600 s, and those of
  // an earlier call that this one does not repeat are no longer read. Never throws.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries);
  std::optional<QueryResult> result(const std::string& key) const;

  // Connecting sources. Failures are thrown; nothing is left stored when they are.

  Pending connect(Provider provider, const StringMap& fields);
  SourceRecord connectLocal(Provider provider);
  // Reuses the stored account's tokens when they still serve and grant what the provider reads;
  // otherwise signs in, asking Google for the reused account and for everything the account's
  // sources read, and refuses a grant that would leave one of them without the access its stored
  // tokens give, and a sign-in again that comes back as another account. A sign-in's tokens are
  // kept only once the listing has succeeded (or, when the listing fails, for the sources the
  // account has already); they replace the account's, and every source of the account is read
  // again with them at once. The browser's page waits for all of it.
  Pending connectGoogle(Provider provider, const std::optional<std::string>& reuseAccount,
                        const OpenURL& open);
  // A sign-in of the source's own that must show at least one channel; a single channel names it.
  Pending connectGoogleChannel(Provider provider, const OpenURL& open);
  Pending connectGoogleScoped(Provider provider, const std::vector<std::string>& scopes,
                              const StringMap& fields, const OpenURL& open);
  // Stops every Google connection under way, in the browser or listing projects: its port closes,
  // its requests end, its connect call fails with "Google sign-in was stopped." and nothing of it
  // is stored. Any thread; returns at once.
  void stopGoogleSignIns();

  // Projects, removal and data reset.

  ProjectListing listProjects(const std::string& sourceId);
  void setProjects(const std::string& sourceId, const std::vector<RemoteProject>& selection,
                   const StringMap& names);
  void removeSource(const std::string& sourceId);
  // Finds and stores the icons of projects that have none yet; true when any project got one.
  bool refreshIcons();
  // Erases the sources' credentials, the cache, the store and the data folder, and the engine's
  // memory. The cache is closed for good while the folder goes, and a new one is opened after;
  // fetches still running keep the closed one, so nothing they write reaches the new file.
  void deleteAllData();
  void settingsChanged();

 private:
  struct Backoff {
    double until = 0;
    int64_t step = 0;  // rate-limit answers in a row
  };
  struct Extra {
    Query query;
    double at = 0;
  };
  // A fetch that is running. Discarded once its source is removed or all data are deleted: what it
  // brings back then belongs to nothing stored. Set under keyringMutex_ and mutex_ together.
  struct Flight {
    std::atomic<bool> discarded = false;
    // Figures were put on screen while it ran: its job does not hold them, so what is still
    // missing once it ends is fetched then. Set under mutex_.
    bool missedNewQueries = false;
    // A sign-in replaced the tokens it read with: its source is read again once it ends, and a
    // failure it ends with is not shown. Set under mutex_.
    bool tokensReplaced = false;
  };
  using Group = std::pair<ProjectRecord, std::vector<Query>>;
  // What refresh runs fetch: the queries shown (the active dashboards' and the headline's), then
  // the previews not among them.
  struct Needed {
    std::vector<Query> queries;
    // Keys asked for by a preview alone: a figure of theirs that fails is no failed figure of
    // their source.
    std::set<std::string> previewOnly;
  };
  // A fetch's results, encoded, waiting to be written to the cache the fetch started with.
  struct PendingSave {
    std::shared_ptr<Cache> cache;
    std::vector<Cache::EncodedResult> rows;
  };
  struct Job {
    SourceRecord source;
    const Connector* connector = nullptr;
    // Empty for a source taken by hand with nothing on screen: it is only listed.
    std::vector<Group> groups;
    std::shared_ptr<Flight> flight;
    std::shared_ptr<Cache> cache;  // the cache when the job was made, for all of its writes
  };

  Engine(Parts parts, std::shared_ptr<Cache> cache);

  // Sources that read local logs keep no keyring item.
  bool readsLocalLogs(Provider provider) const;
  const Connector& connectorFor(Provider provider) const;
  std::optional<double> intervalFor(const SourceRecord& source, const Settings& settings, Power power) const;
  double minimumInterval(Provider provider) const;

  // The sources owning at least one needed query of an enabled project: the ones refresh runs fetch.
  static std::set<std::string> sourcesOf(const std::vector<Query>& needed,
                                         const std::vector<ProjectRecord>& projects);

  // Under mutex_.
  // When the source's figures were last read: by a fetch since start, else as the cache has them.
  std::optional<double> lastReadLocked(const std::string& sourceId,
                                       const std::vector<ProjectRecord>& projects) const;
  std::map<std::string, SourceStatus> allStatusesLocked(const std::vector<SourceRecord>& sources,
                                                        const Settings& settings, double now) const;
  // Per source, the failure of the first figure shown (on the dashboards or as the headline) whose
  // result failed: a source read without a failure of its own says it rather than reading as up to
  // date. A preview's figure is the editor's to show, never its source's.
  std::map<std::string, std::string> failedFiguresLocked(const Needed& needed,
                                                         const std::vector<ProjectRecord>& projects) const;
  Snapshot snapshotLocked(const std::vector<SourceRecord>& sources, const Settings& settings,
                          double now) const;
  QueryResult fallbackLocked(const Query& query, const std::string& message, double now) const;
  // Every result of a project that is dropped: stored, in memory and queued for the cache.
  void forgetProjectLocked(const std::string& projectId);

  void publish();
  // Runs fn on the pool later, while the engine still exists.
  void post(std::function<void(Engine&)> fn);

  Needed neededQueries();
  // The needed queries without expiring ad-hoc ones; under mutex_.
  Needed neededLocked(std::vector<Query> dashboardQueries, const Settings& settings, double now) const;
  void fetchMissing();
  void refresh(const std::vector<SourceRecord>& sources, const std::string& reason, std::stop_token stop);
  void fetchSource(const Job& job, std::stop_token stop);
  // Lists the projects of a source taken by hand with nothing to fetch; a failure counts as the run's.
  std::optional<MorviError> probeSource(const Job& job, const FetchContext& ctx);
  void finishFetch(const Job& job, std::map<std::string, QueryResult> run,
                   const std::optional<MorviError>& failure, double start);
  // Writes the results queued for the cache by the fetches that have ended.
  void savePending();
  // Drops the queued results of a project whose stored results are deleted; under mutex_.
  void dropPendingLocked(const std::string& projectId);
  void failMissingSecret(const Job& job, const MorviError& error);
  void endFlightLocked(const Job& job);

  // The listing context. Throws MorviError (auth) with the keyring's message when the keyring cannot
  // be opened; a missing item gives empty secrets.
  FetchContext context(const SourceRecord& source) const;
  // The listing context with these secrets rather than what the keyring holds.
  FetchContext context(const SourceRecord& source, StringMap secrets) const;
  // The connector's listing with the note of its cut, if any, and the source's secrets masked in
  // any message it fails with.
  static ProjectListing listedProjects(const Connector& connector, FetchContext ctx);
  // The projects a newly added source offers; a failed listing removes the source again.
  ProjectListing listNewSourceProjects(const Connector& connector, const SourceRecord& record);
  // Stores renewed secrets under ref: only while the item is still there (a removal is not undone),
  // still holds what the caller read (`read`) or last stored (a new sign-in meanwhile is not undone
  // by a renewal of the tokens it replaced) and, for a fetch, while its flight is not discarded.
  // Ordered with removals by keyringMutex_.
  std::function<void(const StringMap&)> secretSaver(const std::string& ref, std::shared_ptr<Flight> flight,
                                                    StringMap read) const;
  std::shared_ptr<Cache> currentCache() const;

  const Parts parts_;

  // Locks are taken in this order: loopMutex_; keyringMutex_, then saveMutex_, then mutex_ (which
  // may call into the store and the cache, never the other way); publishMutex_, then mutex_.
  mutable std::mutex mutex_;
  // Each result with its text, made once when stored: a snapshot copies pointers, not results.
  std::map<std::string, EncodedResult> results_;
  std::map<std::string, SourceStatus> statuses_;
  // When a refresh run last took each source: what its schedule goes by.
  std::map<std::string, double> lastFetch_;
  // When each source's fetch last ended without a failure: the time its status shows.
  std::map<std::string, double> lastRead_;
  // Per project, the newest figure the cache held at start: when a source not yet read since says
  // its figures were read.
  std::map<std::string, double> cachedReadAt_;
  std::map<std::string, Backoff> backoff_;
  std::map<std::string, std::shared_ptr<Flight>> inFlight_;
  std::map<std::string, Extra> extraQueries_;
  Power power_;
  std::vector<std::string> activeDashboards_;
  // From start until the first setActiveDashboards: scheduled passes wait for the queries on screen.
  bool awaitingDashboards_ = false;
  SnapshotHandler onSnapshot_;
  // Replaced by a new one when all data are deleted.
  std::shared_ptr<Cache> cache_;
  // Results of ended fetches not yet in the cache, oldest first.
  std::vector<PendingSave> pendingSaves_;

  // Held while queued results are written to the cache and while stored results are deleted: a
  // deletion waits for a write under way, and drops from the queue what that write did not take.
  std::mutex saveMutex_;

  // Keeps snapshots reaching the handler in the order they were taken.
  std::mutex publishMutex_;
  // Serialises the steps that pair a keyring item with the sources referring to it (writing an
  // item and adding its source; removing the last source and its item; saving a renewed token),
  // which run outside mutex_.
  mutable std::mutex keyringMutex_;
  // A Google sign-in under way, which stopGoogleSignIns stops while it lasts.
  class SignInFlight {
   public:
    explicit SignInFlight(Engine& engine);
    ~SignInFlight();
    SignInFlight(const SignInFlight&) = delete;
    SignInFlight& operator=(const SignInFlight&) = delete;
    GoogleOAuth::SignInStop& stop() const { return *stop_; }

   private:
    Engine& engine_;
    std::shared_ptr<GoogleOAuth::SignInStop> stop_ = std::make_shared<GoogleOAuth::SignInStop>();
  };
  std::mutex signInsMutex_;
  std::vector<std::shared_ptr<GoogleOAuth::SignInStop>> signIns_;

  // Google connections (engine_google.cpp).
  // Runs the sign-in; the acceptance finishes the connection while the browser waits for its page.
  GoogleOAuth::Tokens signIn(const std::vector<std::string>& scopes, const OpenURL& open,
                             const SignInFlight& flight, const GoogleOAuth::Acceptance& accept,
                             const std::string& loginHint = {});
  // What a sign-in of the account whose item is `ref` asks for: the base scopes, then any other
  // that the connector or a source of the account reads with.
  std::vector<std::string> accountScopes(const Connector& connector, const std::string& ref) const;
  // Throws MorviError (auth) naming what the tokens do not grant: a scope the connector reads with
  // or, for an account's shared item, one a source of that account reads with while the stored
  // tokens still serve it. Answers the names of the account's other sources that the grant leaves
  // without access which the stored tokens did not serve either (refused, or granted without it).
  std::vector<std::string> requireGrant(const Connector& connector, const GoogleOAuth::Tokens& tokens,
                                        bool shared) const;
  // Why a source of the connector cannot be read with these secrets: its sign-in left its scope
  // out. None when they grant it, or do not say what they grant.
  static std::optional<MorviError> missingGrant(const Connector& connector, const StringMap& secrets);
  // Connects with the account's stored tokens: lists the projects, then adds the source.
  Pending connectStoredAccount(Provider provider, const Connector& connector, const std::string& account,
                               const SignInFlight& flight);
  // Lists the projects with a sign-in's tokens, then keeps them with the source.
  Pending connectSignedIn(Provider provider, const Connector& connector, const GoogleOAuth::Tokens& tokens,
                          const SignInFlight& flight);
  // Adds the source unless the store has one of its provider and account by now: the source the
  // connection goes on with, and whether it existed. Hold keyringMutex_.
  std::pair<SourceRecord, bool> addUnlessThere(const SourceRecord& record);
  struct KeptSignIn {
    SourceRecord source;  // with `adding`
    bool existing = false;
    // The account's other sources the grant leaves without access (see requireGrant).
    std::vector<std::string> withoutAccess;
  };
  // Stores a sign-in's tokens under its account's item, replacing what was there, and reads the
  // account's sources again with them. With `adding`, that source is added too (addUnlessThere).
  // The stop and the grant are checked under the same lock as the writing.
  KeptSignIn keepSignIn(const Connector& connector, const GoogleOAuth::Tokens& tokens,
                        const SignInFlight& flight, const SourceRecord* adding);
  // Lists a source's projects with secrets nothing has stored yet; a stop ends it.
  ProjectListing listBeforeStoring(const Connector& connector, const SourceRecord& record,
                                   const StringMap& secrets, const SignInFlight& flight);
  // Stores a new source of its own keyring item, unless the connection was stopped.
  void storeSignedInSource(const SourceRecord& record, const StringMap& secrets, const SignInFlight& flight);
  // Reads again, at once, the sources that read with the keyring item `ref` but `except`; a source
  // being read meanwhile is read again once that reading ends.
  void rereadSources(const std::string& ref, const std::string& except);
  std::mutex loopMutex_;
  std::unique_ptr<RefreshLoop> loop_;
};

}  // namespace morvi
