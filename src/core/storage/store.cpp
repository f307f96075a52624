/*
 * Carries the store's state from start-up through each change made to it. Construction prepares
 * the folders and then loads the records; after that, readers copy them out and mutators edit them
 * under the same mutex. Sources and projects share one file, so a change to either ends in
 * saveSources, which rewrites both lists. Dashboards go the other way round: the file is written
 * first and the map follows. Projects point to their source by id alone, so the code that removes
 * a source or replaces its selection must keep the two lists consistent itself.
 */
#include "core/storage/store.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "core/model/dashboard_schema.h"
#include "core/model/morvi_error.h"
#include "core/model/palette.h"
#include "core/storage/dashboard_queries.h"
#include "core/storage/store_files.h"
#include "core/support/files.h"
#include "core/support/ids.h"
#include "core/support/paths.h"

namespace morvi {
namespace {

// The pointer leads into the vector itself, so a caller can change the record in place, but it
// dangles once the vector grows or erases. Null when no record has the id.
template <typename Record>
Record* findById(std::vector<Record>& records, const std::string& id) {
  const auto it = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
  return it == records.end() ? nullptr : &*it;
}

// An entry with an empty name counts as no entry, so a blank field never wipes a project's name.
// The pointer borrows from names and lives no longer than that map.
const std::string* nonEmptyName(const StringMap& names, const std::string& externalId) {
  const auto it = names.find(externalId);
  return it == names.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

Store::Store() : root_(Paths::root()), dashboardsFolder_(Paths::dashboards()) {
  for (const auto& folder : {dashboardsFolder_, Paths::themes(), Paths::images()}) {
    Files::createPrivateFolders(folder);
  }
  // Nothing else writes yet, so every temporary found is one that a crash cut short.
  StoreFiles::removeStaleTemporaries(root_);
  StoreFiles::makePrivate(root_);
  // load takes the mutex itself, and std::mutex is not recursive, so the constructor must not hold
  // it here.
  load();
}

std::vector<SourceRecord> Store::sources() const {
  std::lock_guard lock(mutex_);
  return sources_;
}

std::vector<ProjectRecord> Store::projects() const {
  std::lock_guard lock(mutex_);
  return projects_;
}

Settings Store::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::map<std::string, Json> Store::dashboards() const {
  std::lock_guard lock(mutex_);
  return dashboards_;
}

std::vector<Query> Store::queries(const std::vector<std::string>& dashboardIds) const {
  std::lock_guard lock(mutex_);
  return dashboardQueries(dashboards_, dashboardIds, projects_);
}

void Store::addSource(const SourceRecord& source) {
  std::lock_guard lock(mutex_);
  // Only the source record is replaced: its projects stay, since they refer to it by an id that
  // does not change.
  std::erase_if(sources_, [&](const SourceRecord& record) { return record.id == source.id; });
  sources_.push_back(source);
  saveSources();
}

void Store::update(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  change(settings_);
  saveSettings();
}

std::vector<std::string> Store::setProjects(const std::string& sourceId, const std::vector<RemoteProject>& selection,
                                            const StringMap& names) {
  std::lock_guard lock(mutex_);
  // Projects of a source that is not stored would be dropped at the next start, and the whole
  // file set aside as damaged with them.
  if (findById(sources_, sourceId) == nullptr) {
    throw MorviError(MorviError::Kind::invalid, "That source is gone.");
  }
  std::vector<ProjectRecord> current;
  for (const auto& project : projects_) {
    if (project.sourceId == sourceId) current.push_back(project);
  }
  // New colours continue after the projects of the other sources. With 7 projects tracked, 2 of
  // them from this source, the first new project gets colour 5 and the next 6; kept projects do
  // not advance the counter.
  int64_t colorCounter = static_cast<int64_t>(projects_.size() - current.size());

  std::vector<ProjectRecord> chosen;
  // A repeated external id is taken once: two records for one remote project would share an id
  // or split its settings.
  std::unordered_set<std::string> takenExternalIds;
  for (const auto& remote : selection) {
    if (!takenExternalIds.insert(remote.externalId).second) continue;
    const auto known = std::find_if(current.begin(), current.end(),
                                    [&](const ProjectRecord& project) { return project.externalId == remote.externalId; });
    const std::string* typedName = nonEmptyName(names, remote.externalId);
    if (known != current.end()) {
      // Starting from a copy of the stored record keeps its id, colour and name; a new name in the
      // remote listing is not taken over, only a typed one is. Being selected also turns a
      // disabled project back on.
      ProjectRecord kept = *known;
      if (typedName != nullptr) kept.name = *typedName;
      kept.enabled = true;
      // A project kept while a listing cut short did not show it comes without what the listing
      // tells of it: what is stored stays.
      if (!remote.meta.empty()) {
        kept.meta = remote.meta;
        // A stored icon wins over the listing's. It is still readable here because kept is a copy,
        // so known->meta has not been overwritten.
        if (const auto icon = known->meta.find("icon"); icon != known->meta.end()) kept.meta["icon"] = icon->second;
      }
      chosen.push_back(std::move(kept));
    } else {
      ProjectRecord added;
      added.id = newId("prj");
      added.sourceId = sourceId;
      added.externalId = remote.externalId;
      added.name = typedName != nullptr ? *typedName : remote.name;
      added.color = Palette::color(colorCounter++);
      added.enabled = true;
      added.meta = remote.meta;
      chosen.push_back(std::move(added));
    }
  }

  // Comparing ids works because kept projects carry their old id into chosen, while added ones
  // have a fresh id.
  std::vector<std::string> dropped;
  for (const auto& former : current) {
    const bool stays = std::any_of(chosen.begin(), chosen.end(),
                                   [&](const ProjectRecord& project) { return project.id == former.id; });
    if (!stays) dropped.push_back(former.id);
  }

  // The source's projects leave their old places and return as one block at the end; those of
  // other sources keep their relative order. This also puts the selection's order into effect.
  std::erase_if(projects_, [&](const ProjectRecord& project) { return project.sourceId == sourceId; });
  projects_.insert(projects_.end(), std::make_move_iterator(chosen.begin()), std::make_move_iterator(chosen.end()));
  saveSources();
  return dropped;
}

Store::Removal Store::removeSource(const std::string& sourceId) {
  std::lock_guard lock(mutex_);
  const SourceRecord* source = findById(sources_, sourceId);
  // An unknown id gives an empty Removal, with no projects and no orphan secret, and nothing is
  // written.
  if (source == nullptr) return {};
  // Copied because the erase below invalidates the pointer into sources_.
  const std::string secretRef = source->secretRef;

  Removal removal;
  for (const auto& project : projects_) {
    if (project.sourceId == sourceId) removal.projectIds.push_back(project.id);
  }
  std::erase_if(sources_, [&](const SourceRecord& record) { return record.id == sourceId; });
  std::erase_if(projects_, [&](const ProjectRecord& project) { return project.sourceId == sourceId; });
  saveSources();

  // Checked after the erase, so the removed source does not count as a user of its own secret. If
  // two sources hold the same secretRef, removing the first reports no orphan and removing the
  // second does.
  const bool shared = std::any_of(sources_.begin(), sources_.end(),
                                  [&](const SourceRecord& record) { return record.secretRef == secretRef; });
  if (!shared) removal.orphanSecret = secretRef;
  return removal;
}

void Store::updateProject(const std::string& projectId, const std::function<void(ProjectRecord&)>& change) {
  std::lock_guard lock(mutex_);
  ProjectRecord* project = findById(projects_, projectId);
  if (project == nullptr) return;
  change(*project);
  saveSources();
}

void Store::updateSource(const std::string& sourceId, const std::function<void(SourceRecord&)>& change) {
  std::lock_guard lock(mutex_);
  SourceRecord* source = findById(sources_, sourceId);
  if (source == nullptr) return;
  change(*source);
  saveSources();
}

void Store::deleteEverything() {
  std::lock_guard lock(mutex_);
  sources_.clear();
  projects_.clear();
  dashboards_.clear();
  settings_ = Settings{};
  // With the files gone there is no damaged content left to keep, so the next save must not try to
  // move one aside first.
  sourcesDamaged_ = false;
  settingsDamaged_ = false;

  std::error_code ignored;
  // Entries are gathered before any is removed, because whether a directory iterator notices
  // deletions made during its walk is unspecified.
  std::vector<std::filesystem::path> own;
  for (std::filesystem::directory_iterator it(root_, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (StoreFiles::isOwnEntry(it->path().filename().string())) own.push_back(it->path());
  }
  for (const auto& entry : own) std::filesystem::remove_all(entry, ignored);
  // Only an empty real folder goes: never a link, never a folder still holding the user's files.
  if (std::filesystem::symlink_status(root_, ignored).type() == std::filesystem::file_type::directory) {
    std::filesystem::remove(root_, ignored);
  }
}

void Store::saveDashboard(const Json& dashboard) {
  // Validation and serialising work on the caller's value alone, so they run before the lock and a
  // refused dashboard touches neither memory nor disk.
  DashboardSchema::validate(dashboard);
  Json stored = StoreFiles::withoutNonFinite(dashboard);
  const std::string id = stored["id"].get<std::string>();
  const std::string text = StoreFiles::storedText(stored);
  // Measures the indented text that will be written, not the input, against the same limit
  // loadDashboards reads with; a larger file would be skipped at the next start.
  if (text.size() > DashboardSchema::maxFileBytes) {
    throw MorviError(MorviError::Kind::invalid, "This dashboard file is not valid: it is too large.");
  }

  std::lock_guard lock(mutex_);
  // Memory changes only once the file is on disk, so the store never claims a dashboard that
  // the next start would not find.
  if (!Files::writeAtomically(dashboardsFolder_ / (id + ".json"), text)) {
    throw MorviError(MorviError::Kind::invalid, "The dashboard could not be saved to disk.");
  }
  dashboards_[id] = std::move(stored);
}

void Store::deleteDashboard(std::string_view dashboardId) {
  // The id becomes part of a path below, so it is checked before that path is built.
  if (!DashboardSchema::isValidId(dashboardId)) return;
  const std::string id(dashboardId);
  std::lock_guard lock(mutex_);
  dashboards_.erase(id);
  std::error_code ignored;
  std::filesystem::remove(dashboardsFolder_ / (id + ".json"), ignored);
}

}  // namespace morvi
