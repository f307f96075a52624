#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/main_queue.h"

namespace morvi {

// Watches folder trees with inotify: every folder below the given ones, folders made later
// included. A thread of its own reads the events and hands each batch to the main queue as one
// call of onChange; while one call is still waiting there, further events join it.
class FolderWatcher {
 public:
  // None when the list is empty or inotify cannot start; otherwise already watching.
  static std::unique_ptr<FolderWatcher> create(const std::vector<std::filesystem::path>& folders,
                                               platform::MainQueue& main, std::function<void()> onChange);
  // Watches where the paths would appear or go: for each, the nearest folder on its way that
  // exists (its parent once it exists itself), for the one name there that leads on to it. Only
  // that folder is watched, not what lies below it, so a path under the home folder costs one
  // watch of the home folder and not a watch of its tree. onChange runs when an entry of that name
  // is made, removed or renamed there, or the folder itself goes; the nearest folder may then have
  // moved, so the owner makes a new watcher. None when inotify cannot start or no path has a
  // folder on its way.
  static std::unique_ptr<FolderWatcher> createForPaths(const std::vector<std::filesystem::path>& paths,
                                                       platform::MainQueue& main,
                                                       std::function<void()> onChange);
  // Stops the thread; no onChange call happens afterwards, not even one already queued.
  ~FolderWatcher();

  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  struct Shared;
  FolderWatcher() = default;

  std::vector<std::filesystem::path> folders_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace morvi
