#include "desktop/usage_folder_watch.h"

#include <string>
#include <system_error>
#include <utility>

#include "app/app_model.h"
#include "connectors/ai/local/token_usage_connector.h"

namespace morvi {

namespace {

// The sources read from the AI coding tools' logs on this computer, in store order.
std::vector<std::pair<std::string, UsageTool>> localSources(AppModel& app) {
  std::vector<std::pair<std::string, UsageTool>> local;
  for (const auto& source : app.store().sources()) {
    if (const auto tool = usageToolFromId(providerId(source.provider))) local.emplace_back(source.id, *tool);
  }
  return local;
}

// Every folder where either tool keeps its logs, whether it exists or not.
std::vector<std::filesystem::path> allRoots() {
  std::vector<std::filesystem::path> roots;
  for (const UsageTool tool : {UsageTool::claude, UsageTool::codex}) {
    for (auto& root : TokenUsageConnector::roots(tool)) roots.push_back(std::move(root));
  }
  return roots;
}

// Whether something exists at each folder, as the catalogue's availability asks.
std::vector<bool> presence(const std::vector<std::filesystem::path>& roots) {
  std::vector<bool> present;
  for (const auto& root : roots) {
    std::error_code error;
    present.push_back(std::filesystem::exists(root, error));
  }
  return present;
}

}  // namespace

void UsageFolderWatch::rebuild(AppModel& app, std::function<void()> onChange) {
  if (!places_) watchPlaces(app);
  onChange_ = onChange;
  if (!app.store().settings().tokenAccess) return;
  const auto sources = localSources(app);
  if (sources.empty()) {
    watcher_.reset();
    return;
  }
  std::vector<std::filesystem::path> folders;
  for (const auto& [id, tool] : sources) {
    for (auto& folder : TokenUsageConnector::roots(tool)) {
      std::error_code error;
      if (std::filesystem::is_directory(folder, error)) folders.push_back(std::move(folder));
    }
  }
  // The old watcher stops before the new one starts, so no change is announced twice.
  watcher_.reset();
  watcher_ = FolderWatcher::create(folders, main_, std::move(onChange));
}

void UsageFolderWatch::watchPlaces(AppModel& app) {
  const auto roots = allRoots();
  // Looked at before the watch begins, so whatever changes after the look is news to the watch.
  present_ = presence(roots);
  // The old watcher goes first: it may be the one whose news is being handled.
  places_.reset();
  places_ = FolderWatcher::createForPaths(roots, main_, [this, &app] { placesChanged(app); });
}

void UsageFolderWatch::placesChanged(AppModel& app) {
  const auto before = present_;
  watchPlaces(app);
  if (present_ == before) return;
  app.pushState();
  if (!onChange_) return;
  rebuild(app, onChange_);
  // Logs written with the folder came before its watch: they are read now.
  if (watcher_ && app.store().settings().tokenAccess) onChange_();
}

void UsageFolderWatch::changed(AppModel& app, double now) {
  if (lastRefresh_ && now - *lastRefresh_ <= minimumGap) return;
  lastRefresh_ = now;
  for (const auto& [id, tool] : localSources(app)) app.refreshNow("manual", id);
}

std::vector<std::filesystem::path> UsageFolderWatch::folders() const {
  return watcher_ ? watcher_->folders() : std::vector<std::filesystem::path>{};
}

}  // namespace morvi
