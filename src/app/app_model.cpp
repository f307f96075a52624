/*
 * Builds the program's long-lived parts, starts them in order and takes them down again. Blocking
 * work goes through offMain to the worker pool, and its result returns as a task on the main
 * queue. Engine snapshots take the same way back. Such tasks may outlast the model, so they hold a
 * weak pointer to alive_ and check it before touching the model. The destructor drops alive_
 * first, which turns whatever is still queued into a no-op.
 */
#include "app/app_model.h"

#include <algorithm>
#include <utility>

#include "app/scheme_handler.h"
#include "core/google/google_oauth.h"
#include "core/support/keychain.h"
#include "core/support/paths.h"
#include "desktop/app_window_controller.h"
#include "desktop/hot_keys.h"
#include "desktop/menu_bar_controller.h"
#include "desktop/system_monitor.h"
#include "desktop/updater.h"
#include "desktop/wallpaper_controller.h"
#include "desktop/web_host.h"

namespace morvi {

// Members are initialized in the order the class declares them, not the order written here: info_
// must precede updater_, and store_, cache_ and pool_ must precede engine_. The wallpaper, window
// and system parts receive *this while cache_ and engine_ don't exist yet, so their constructors
// must not ask for either.
AppModel::AppModel(Parts parts)
    : platform_(parts.platform),
      info_(std::move(parts.info)),
      connectors_(std::move(parts.connectors)),
      localLogsAvailable_(std::move(parts.localLogsAvailable)),
      clock_(parts.clock ? std::move(parts.clock) : systemClock()),
      alive_(std::make_shared<bool>(true)),
      pool_(std::make_shared<WorkerPool>(parts.workerThreads, parts.mostWorkerThreads)),
      store_(std::make_shared<Store>()),
      wallpaper_(std::make_unique<WallpaperController>(platform_, *this)),
      window_(std::make_unique<AppWindowController>(platform_, *this)),
      system_(std::make_unique<SystemMonitor>(platform_, *this, std::move(parts.logRoots))),
      updater_(std::make_unique<Updater>(platform_, Updater::Feed{.version = info_.version,
                                                                  .enabled = info_.updatesEnabled,
                                                                  .address = info_.updateFeed,
                                                                  .publicKey = info_.updatePublicKey})),
      cache_(std::make_shared<Cache>(Paths::cache())),
      engine_(Engine::create({.store = store_,
                              .cache = cache_,
                              .connectors = connectors_,
                              .clock = clock_,
                              .pool = pool_,
                              .localLogsAvailable = localLogsAvailable_,
                              .icons = {},
                              .googleSignIn = {}})) {
  // The web context outlives the model: a request arriving after it went gets no picture.
  platform_.windows.setSchemeHandler([bundled = info_.webRoot, alive = std::weak_ptr<bool>(alive_),
                                      this](const std::string& uri) {
    return SchemeHandler::respond(uri, bundled, [alive, this](const std::string& displayKey, double blur) {
      return alive.lock() ? wallpaper_->picture(displayKey, blur) : platform::Image{};
    });
  });
  addSettingsRequests(requests_);
  addSourceRequests(requests_);
  addDashboardRequests(requests_);
  addSupportRequests(requests_);
  addOwnRequests();
}

// The order matters: alive_ goes first so that queued continuations find it expired, and the
// engine stops before the pool is waited for, since both share that pool.
AppModel::~AppModel() {
  alive_.reset();
  engine_->setHandler(nullptr);
  engine_->stop();
  // A sign-in would hold the way out until its browser came back: it ends as on closing the window.
  engine_->stopGoogleSignIns();
  // The pages go first: their hosts refer back to the model.
  window_.reset();
  wallpaper_.reset();
  // Work still running may post its continuation to the main queue during this wait; it is dropped
  // there because alive_ is already gone.
  pool_->waitIdle();
  menu_.reset();
  hotkeys_.reset();
  system_.reset();
}

// Created on first use; start() makes that first call during start-up.
MenuBarController& AppModel::menu() {
  if (!menu_) menu_ = std::make_unique<MenuBarController>(platform_, *this);
  return *menu_;
}

HotKeys& AppModel::hotkeys() {
  if (!hotkeys_) hotkeys_ = std::make_unique<HotKeys>(platform_);
  return *hotkeys_;
}

// The worker's closure captures the main queue by reference and never the model, so the queue has
// to outlive the pool's work. alive is checked on the main thread, where the model is also
// destroyed, so it can't vanish between the check and done. An empty done is allowed.
void AppModel::offMain(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  pool_->post([work = std::move(work), done = std::move(done), alive = std::weak_ptr<bool>(alive_),
               &queue = platform_.main]() mutable {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      // Carried to the main thread as a value, so a throw from work reaches done instead of
      // escaping into the pool.
      error = std::current_exception();
    }
    queue.post([done = std::move(done), alive = std::move(alive), error] {
      if (alive.lock() && done) done(error);
    });
  });
}

void AppModel::waitForWorkers() {
  pool_->waitIdle();
}

void AppModel::start() {
  menu();
  registerHotKeys();

  const std::weak_ptr<bool> alive = alive_;
  // Posted rather than called, so that system_->start() below has run before hookUpEngine reads
  // the power state.
  platform_.main.post([this, alive] {
    if (alive.lock()) hookUpEngine();
  });
  system_->start();
  updater_->setOnChange([this, alive] {
    if (alive.lock()) pushState();
  });
  wallpaper_->sync();
  // The window opens by itself only before onboarding is finished or while there is no dashboard
  // to show.
  if (!store_->settings().onboarded || store_->dashboards().empty()) window_->show(std::nullopt);
  platform_.main.post([this, alive] {
    if (alive.lock()) refreshIcons();
  });
  scheduleUsageReports();
  moveStoredClientSecret();
}

void AppModel::hookUpEngine() {
  // Set before the engine starts, so that the first snapshot already has a receiver. The handler
  // only passes the snapshot on to the main queue.
  engine_->setHandler([this, alive = std::weak_ptr<bool>(alive_),
                       &queue = platform_.main](std::shared_ptr<const Snapshot> snapshot) {
    queue.post([this, alive, snapshot = std::move(snapshot)]() mutable {
      if (alive.lock()) snapshotArrived(std::move(snapshot));
    });
  });
  offMain(
      [engine = engine_, power = system_->power()] {
        engine->setPower(power);
        engine->start();
      },
      [this](std::exception_ptr) { syncActiveDashboards(); });
}

void AppModel::registerHotKeys() {
  const Settings settings = store_->settings();
  const std::weak_ptr<bool> alive = alive_;
  hotkeys().registerKeys(
      settings.hotkeyReveal, settings.hotkeyPrivacy,
      [this, alive] {
        if (alive.lock()) revealDesktop();
      },
      [this, alive] {
        if (!alive.lock()) return;
        // Read afresh at each press, because the copy taken at binding may be out of date. With
        // privacy "off" the key switches to the stored privacyLevel; with any other value it
        // switches to "off".
        const Settings now = store_->settings();
        setPrivacy(now.privacy == "off" ? now.privacyLevel : "off", false);
      });
}

void AppModel::revealDesktop() {
  platform_.shell.toggleDesktop();
}

void AppModel::showPage(const std::string& page) {
  window_->show(page);
}

void AppModel::quit() {
  window_->requestQuit();
}

void AppModel::checkForUpdates() {
  updater_->check();
}

std::optional<std::string> AppModel::availableUpdate() const {
  return updater_->availableVersion();
}

// Older versions kept the user's own Google client secret in settings.json. It belongs in the
// keyring: move it there once and take it out of the file. When the keyring already holds one,
// that one was in use all along and the file's copy only goes. A keyring that cannot be reached
// or refuses leaves the file as it is, so nothing is lost; the next start tries again.
void AppModel::moveStoredClientSecret() {
  const std::string inFile = store_->settings().googleClientSecret;
  struct Outcome {
    bool stored = false;
    bool moved = false;
  };
  // Shared by both closures: the worker writes it, and the continuation reads it only after the
  // work has ended.
  auto outcome = std::make_shared<Outcome>();
  offMain(
      [inFile, outcome] {
        const std::string ref(GoogleOAuth::ownClientRef);
        const auto item = Keychain::read(ref);
        if (item.status == SecretStatus::unavailable) return;
        const auto secret = item.secrets.find("secret");
        outcome->stored =
            item.status == SecretStatus::found && secret != item.secrets.end() && !secret->second.empty();
        // With nothing in the file there is nothing to move, but the read above has still told
        // whether the keyring holds a secret.
        if (inFile.empty()) return;
        if (!outcome->stored) {
          Keychain::set(ref, {{"secret", inFile}});
          outcome->stored = true;
        }
        // Not reached when Keychain::set throws, so the file then keeps its copy.
        outcome->moved = true;
      },
      [this, inFile, outcome](std::exception_ptr) {
        ownClientSecretStored_ = outcome->stored;
        if (outcome->moved) {
          store_->update([&inFile](Settings& settings) {
            // Clears only the value that was read at the start; one saved in the meantime stays.
            if (settings.googleClientSecret == inFile) settings.googleClientSecret.clear();
          });
        }
        pushState();
      });
}

}  // namespace morvi
