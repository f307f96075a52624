#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/query.h"
#include "core/model/records.h"
#include "core/model/settings.h"
#include "core/support/json_codec.h"

namespace morvi {

// The single owner of the JSON files in the data folder: "sources.json" (sources and their
// tracked projects), "settings.json" and one file per dashboard in "dashboards". Everything is
// held in memory; each change writes the affected file before the call returns.
//
// One mutex guards every operation for its whole duration, file writes included; readers get
// copies. The change functions passed to update/updateProject/updateSource run under that mutex
// and must not call back into the store.
//
// Writes are best effort except for dashboards: a sources or settings file that cannot be written
// leaves the change in memory, while a dashboard that cannot be written is an error.
class Store {
 public:
  struct Removal {
    std::vector<std::string> projectIds;     // the removed source's projects, in order
    std::optional<std::string> orphanSecret;  // its secretRef when no remaining source shares it
  };

  // Creates the data folder with "dashboards", "themes" and "images" where possible (private to
  // the user, as is everything the program keeps there), removes the temporaries of writes a
  // crash cut short, then loads what is on disk. Never fails.
  Store();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::vector<SourceRecord> sources() const;
  std::vector<ProjectRecord> projects() const;
  Settings settings() const;
  std::map<std::string, Json> dashboards() const;

  // Every distinct query the widgets of those dashboards need, for enabled projects and known
  // ranges only, in the order first met.
  std::vector<Query> queries(const std::vector<std::string>& dashboardIds) const;

  // Adds the source at the end, replacing (and so moving) any record with the same id.
  void addSource(const SourceRecord& source);
  void update(const std::function<void(Settings&)>& change);
  // Makes the source's projects exactly the selection, in its order: known external ids keep their
  // project id and colour, new ones get a new id and the next palette colour. A non-empty entry of
  // names (external id → name) overrides the name. Returns the ids of the dropped projects.
  // Throws MorviError (invalid, "That source is gone.") for a source that is not stored, and
  // changes nothing then.
  std::vector<std::string> setProjects(const std::string& sourceId, const std::vector<RemoteProject>& selection,
                                       const StringMap& names);
  Removal removeSource(const std::string& sourceId);
  // Change the first record with that id; an unknown id changes and writes nothing.
  void updateProject(const std::string& projectId, const std::function<void(ProjectRecord&)>& change);
  void updateSource(const std::string& sourceId, const std::function<void(SourceRecord&)>& change);

  // Forgets everything and removes what the program keeps in the data folder. Other files there
  // stay, and the folder itself goes only when nothing else is left in it.
  void deleteEverything();

  // Validates the dashboard, stores it under its id and writes its file. Throws MorviError
  // (invalid) for a dashboard that breaks a rule, whose file would be larger than loading takes,
  // or that cannot be written; either way the store is left as it was.
  void saveDashboard(const Json& dashboard);
  // Forgets the dashboard and removes its file; an unknown or malformed id does nothing.
  void deleteDashboard(std::string_view dashboardId);

 private:
  void load();
  void loadSources();
  void loadSettings();
  void loadDashboards();
  // Helpers below assume the mutex is held.
  void saveSources();
  void saveSettings();
  // Moves a file found damaged at start-up aside, beside any earlier copy, before the first write
  // replaces it; false when it could not be kept, and then the write is skipped rather than lose it.
  bool keepDamagedCopy(const std::filesystem::path& file, bool& damaged);

  const std::filesystem::path root_;
  const std::filesystem::path dashboardsFolder_;

  mutable std::mutex mutex_;
  std::vector<SourceRecord> sources_;
  std::vector<ProjectRecord> projects_;
  Settings settings_;
  std::map<std::string, Json> dashboards_;
  bool sourcesDamaged_ = false;
  bool settingsDamaged_ = false;
};

}  // namespace morvi
