#include "desktop/folder_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace morvi {

namespace {

constexpr uint32_t watchedEvents =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
constexpr uint32_t gateEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The nearest folder on the way to the path that exists, and the name in it that leads on.
struct Gate {
  std::filesystem::path folder;
  std::string name;

  bool operator==(const Gate&) const = default;
};

std::optional<Gate> gateOf(const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::path child = std::filesystem::absolute(target, error).lexically_normal();
  if (error) return std::nullopt;
  if (child.filename().empty()) child = child.parent_path();
  for (std::filesystem::path folder = child.parent_path(); child != folder;
       child = folder, folder = folder.parent_path()) {
    if (std::filesystem::is_directory(folder, error)) return Gate{folder, child.filename().string()};
  }
  return std::nullopt;
}

std::vector<std::optional<Gate>> gatesOf(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::optional<Gate>> gates;
  for (const auto& path : paths) gates.push_back(gateOf(path));
  return gates;
}

}  // namespace

// What the reading thread and the main queue share. The main queue's tasks keep it alive after
// the watcher is gone, and then find `stopped` set.
struct FolderWatcher::Shared : std::enable_shared_from_this<FolderWatcher::Shared> {
  platform::MainQueue* main = nullptr;
  std::function<void()> onChange;
  bool stopped = false;              // main thread only
  std::atomic<bool> queued = false;  // a call of onChange waits on the main queue
  int inotify = -1;
  int wake = -1;                                 // an eventfd that ends the thread
  std::map<int, std::filesystem::path> folders;  // watch descriptor → folder; reading thread only
  std::map<int, std::set<std::string>> gates;    // watch descriptor → the names that matter there
  std::jthread thread;

  ~Shared() {
    if (inotify >= 0) ::close(inotify);
    if (wake >= 0) ::close(wake);
  }

  // Watches the folder and every folder below it; unreadable parts are left out.
  void watchTree(const std::filesystem::path& root) {
    watchOne(root);
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
      std::error_code kind;
      if (walk->is_directory(kind) && !walk->is_symlink(kind)) watchOne(walk->path());
    }
  }

  void watchOne(const std::filesystem::path& folder) {
    const int descriptor = inotify_add_watch(inotify, folder.c_str(), watchedEvents);
    if (descriptor >= 0) folders[descriptor] = folder;
  }

  void run(const std::stop_token& stop) {
    alignas(inotify_event) char buffer[16 * 1024];
    while (!stop.stop_requested()) {
      pollfd waits[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents != 0) return;
      const ssize_t got = ::read(inotify, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      bool changed = false;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        changed = follow(*event) || changed;
      }
      if (changed) announce();
    }
  }

  void watchGate(const Gate& gate) {
    const int descriptor = inotify_add_watch(inotify, gate.folder.c_str(), gateEvents);
    if (descriptor >= 0) gates[descriptor].insert(gate.name);
  }

  // Whether the event is news to the owner. A gate's event is when it names a path's way or ends
  // the gate; every event in a tree is. The watch list keeps in step with the tree: new folders
  // (and what was made in them before their watch began) are added, removed ones forgotten.
  bool follow(const inotify_event& event) {
    if (const auto gate = gates.find(event.wd); gate != gates.end()) {
      const bool news = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0 ||
                        (event.len > 0 && gate->second.contains(event.name));
      if (event.mask & IN_IGNORED) gates.erase(gate);
      return news;
    }
    if (event.mask & IN_IGNORED) {
      folders.erase(event.wd);
      return true;
    }
    if (!(event.mask & IN_ISDIR) || !(event.mask & (IN_CREATE | IN_MOVED_TO)) || event.len == 0) return true;
    const auto parent = folders.find(event.wd);
    if (parent != folders.end()) watchTree(parent->second / event.name);
    return true;
  }

  void announce() {
    if (queued.exchange(true)) return;
    main->post([self = shared_from_this()] {
      self->queued = false;
      if (!self->stopped) self->onChange();
    });
  }
};

std::unique_ptr<FolderWatcher> FolderWatcher::create(const std::vector<std::filesystem::path>& folders,
                                                     platform::MainQueue& main,
                                                     std::function<void()> onChange) {
  if (folders.empty()) return nullptr;
  auto shared = std::make_shared<Shared>();
  shared->main = &main;
  shared->onChange = std::move(onChange);
  shared->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  shared->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->inotify < 0 || shared->wake < 0) return nullptr;
  for (const auto& folder : folders) shared->watchTree(folder);
  if (shared->folders.empty()) return nullptr;
  shared->thread = std::jthread([raw = shared.get()](const std::stop_token& stop) { raw->run(stop); });

  std::unique_ptr<FolderWatcher> watcher(new FolderWatcher());
  watcher->folders_ = folders;
  watcher->shared_ = std::move(shared);
  return watcher;
}

std::unique_ptr<FolderWatcher> FolderWatcher::createForPaths(const std::vector<std::filesystem::path>& paths,
                                                             platform::MainQueue& main,
                                                             std::function<void()> onChange) {
  auto shared = std::make_shared<Shared>();
  shared->main = &main;
  shared->onChange = std::move(onChange);
  shared->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  shared->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->inotify < 0 || shared->wake < 0) return nullptr;
  const auto gates = gatesOf(paths);
  for (const auto& gate : gates) {
    if (gate) shared->watchGate(*gate);
  }
  if (shared->gates.empty()) return nullptr;
  // A folder made between the look and the watch would go unseen: the owner looks again at once.
  if (gatesOf(paths) != gates) shared->announce();
  shared->thread = std::jthread([raw = shared.get()](const std::stop_token& stop) { raw->run(stop); });

  std::unique_ptr<FolderWatcher> watcher(new FolderWatcher());
  watcher->folders_ = paths;
  watcher->shared_ = std::move(shared);
  return watcher;
}

FolderWatcher::~FolderWatcher() {
  shared_->stopped = true;
  shared_->thread.request_stop();
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(shared_->wake, &one, sizeof one);
  shared_->thread.join();
}

}  // namespace morvi
