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

}  // namespace

void UsageFolderWatch::rebuild(AppModel& app, std::function<void()> onChange) {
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

void UsageFolderWatch::changed(AppModel& app, double now) {
  if (lastRefresh_ && now - *lastRefresh_ <= minimumGap) return;
  lastRefresh_ = now;
  for (const auto& [id, tool] : localSources(app)) app.refreshNow("manual", id);
}

std::vector<std::filesystem::path> UsageFolderWatch::folders() const {
  return watcher_ ? watcher_->folders() : std::vector<std::filesystem::path>{};
}

}  // namespace morvi
