#include "core/storage/store_files.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "core/model/dashboard_schema.h"
#include "core/storage/store.h"
#include "core/support/files.h"

namespace morvi::StoreFiles {
namespace {

// Containers this far down are written compactly: a dashboard's members, its widgets and their
// members still get a line each.
constexpr int kIndentedLevels = 4;

constexpr std::array<std::string_view, 3> kKeptWhenDamaged{"sources.json", "settings.json", "cache.sqlite"};

bool isNonFinite(const Json& value) { return value.is_number_float() && !std::isfinite(value.get<double>()); }

void dropNonFinite(Json& value) {
  if (!value.is_structured()) return;
  for (auto it = value.begin(); it != value.end();) {
    if (isNonFinite(*it)) {
      it = value.erase(it);
    } else {
      dropNonFinite(*it);
      ++it;
    }
  }
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendStored(std::string& out, const Json& value, int level) {
  if (!value.is_structured() || value.empty() || level >= kIndentedLevels) {
    out += compact(value);
    return;
  }
  const bool object = value.is_object();
  out += object ? '{' : '[';
  const std::string indent(static_cast<size_t>(2 * (level + 1)), ' ');
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    out += first ? "\n" : ",\n";
    first = false;
    out += indent;
    if (object) {
      out += compact(Json(it.key()));
      out += ": ";
    }
    appendStored(out, *it, level + 1);
  }
  out += '\n';
  out.append(static_cast<size_t>(2 * level), ' ');
  out += object ? '}' : ']';
}

template <size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isAllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<file>.damaged", "<file>.damaged-<n>", each possibly followed by a companion's suffix (a
// damaged cache's log and journal go with it).
bool isDamagedCopy(std::string_view name) {
  for (const auto file : kKeptWhenDamaged) {
    if (!name.starts_with(file) || !name.substr(file.size()).starts_with(damagedSuffix)) continue;
    auto rest = name.substr(file.size() + damagedSuffix.size());
    for (const auto companion : companionSuffixes) {
      if (rest.ends_with(companion)) {
        rest.remove_suffix(companion.size());
        break;
      }
    }
    if (rest.empty() || (rest.starts_with('-') && isAllDigits(rest.substr(1)))) return true;
  }
  return false;
}

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

}  // namespace

bool isOwnEntry(std::string_view name) {
  if (isOneOf(name, ownFiles) || isOneOf(name, ownFolders) || isDamagedCopy(name)) return true;
  const auto target = Files::temporaryTarget(name);
  return target && isOneOf(std::string_view(*target), ownFiles);
}

void removeStaleTemporaries(const std::filesystem::path& root) {
  std::error_code ignored;
  for (const auto& entry : entriesOf(root)) {
    const auto target = Files::temporaryTarget(entry.filename().string());
    if (target && isOneOf(std::string_view(*target), ownFiles)) std::filesystem::remove(entry, ignored);
  }
  for (const auto folder : ownFolders) {
    for (const auto& entry : entriesOf(root / folder)) {
      if (Files::temporaryTarget(entry.filename().string())) std::filesystem::remove(entry, ignored);
    }
  }
}

void makePrivate(const std::filesystem::path& root) {
  if (std::error_code error;
      std::filesystem::symlink_status(root, error).type() != std::filesystem::file_type::directory) {
    return;
  }
  Files::makePrivate(root);
  for (const auto& entry : entriesOf(root)) {
    if (!isOwnEntry(entry.filename().string())) continue;
    Files::makePrivate(entry);
    std::error_code error;
    if (std::filesystem::symlink_status(entry, error).type() != std::filesystem::file_type::directory) {
      continue;
    }
    // Links are not followed: what they point to is not the program's to change.
    for (std::filesystem::recursive_directory_iterator it(entry, error), end; !error && it != end;
         it.increment(error)) {
      Files::makePrivate(it->path());
    }
  }
}

Json withoutNonFinite(Json value) {
  dropNonFinite(value);
  return value;
}

std::string storedText(const Json& value) {
  std::string text;
  appendStored(text, withoutNonFinite(value), 0);
  text += '\n';
  return text;
}

std::string storedText(const OrderedJson& value) { return storedText(Json(value)); }

bool isPresent(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace morvi::StoreFiles

namespace morvi {

void Store::load() {
  std::lock_guard lock(mutex_);
  loadSources();
  loadSettings();
  loadDashboards();
}

// Each record is taken on its own, so one that does not decode costs only itself. A project
// whose source is not in the file is dropped with it: nothing could remove it later.
void Store::loadSources() {
  const auto file = root_ / StoreFiles::sourcesFile;
  const auto text = Files::read(file);
  const auto document = text ? JsonCodec::parse(*text) : std::nullopt;
  const bool shaped = document && document->is_object() && document->contains("sources") &&
                      document->contains("projects") && (*document)["sources"].is_array() &&
                      (*document)["projects"].is_array();
  if (!shaped) {
    sourcesDamaged_ = StoreFiles::isPresent(file);
    return;
  }

  bool skipped = false;
  for (const auto& item : (*document)["sources"]) {
    try {
      sources_.push_back(SourceRecord::fromJson(item));
    } catch (const DecodeError&) {
      skipped = true;
    }
  }
  for (const auto& item : (*document)["projects"]) {
    try {
      auto project = ProjectRecord::fromJson(item);
      const bool owned = std::any_of(sources_.begin(), sources_.end(),
                                     [&](const SourceRecord& source) { return source.id == project.sourceId; });
      if (owned) {
        projects_.push_back(std::move(project));
      } else {
        skipped = true;
      }
    } catch (const DecodeError&) {
      skipped = true;
    }
  }
  sourcesDamaged_ = skipped;
}

void Store::loadSettings() {
  const auto file = root_ / StoreFiles::settingsFile;
  const auto text = Files::read(file);
  const auto document = text ? JsonCodec::parse(*text) : std::nullopt;
  if (document && document->is_object()) {
    settings_ = Settings::fromJson(*document);
  } else {
    settingsDamaged_ = StoreFiles::isPresent(file);
  }
}

// Only files whose content names a well-formed id are taken: the id names the file that saving
// and deleting touch later, so it must never point outside the folder. Files are taken in
// file-name order, and the file named after the id it holds wins over any other holding that id:
// it is the one saving writes, so the next start shows the user's latest change. A file beyond
// the limits saving applies is left out, as saving would have refused it.
void Store::loadDashboards() {
  dashboards_.clear();
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dashboardsFolder_, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });

  std::set<std::string> takenFromOwnFile;
  for (const auto& file : files) {
    const auto text = Files::read(file, DashboardSchema::maxFileBytes);
    if (!text) continue;
    auto dashboard = JsonCodec::parse(*text);
    if (!dashboard || !dashboard->is_object() || !DashboardSchema::withinDepth(*dashboard)) continue;
    const auto id = dashboard->find("id");
    if (id == dashboard->end() || !id->is_string()) continue;
    std::string key = id->get<std::string>();
    if (!DashboardSchema::isValidId(key)) continue;
    const bool ownFile = file.filename() == key + ".json";
    if (!ownFile && takenFromOwnFile.contains(key)) continue;
    if (ownFile) takenFromOwnFile.insert(key);
    dashboards_[std::move(key)] = std::move(*dashboard);
  }
}

bool Store::keepDamagedCopy(const std::filesystem::path& file, bool& damaged) {
  if (!damaged) return true;
  if (!Files::moveAside(file, StoreFiles::damagedSuffix) && StoreFiles::isPresent(file)) return false;
  damaged = false;
  return true;
}

void Store::saveSources() {
  const auto file = root_ / StoreFiles::sourcesFile;
  if (!keepDamagedCopy(file, sourcesDamaged_)) return;
  OrderedJson document = OrderedJson::object();
  document["projects"] = OrderedJson::array();
  for (const auto& project : projects_) document["projects"].push_back(project.toJson());
  document["sources"] = OrderedJson::array();
  for (const auto& source : sources_) document["sources"].push_back(source.toJson());
  Files::writeAtomically(file, StoreFiles::storedText(document));
}

void Store::saveSettings() {
  const auto file = root_ / StoreFiles::settingsFile;
  if (!keepDamagedCopy(file, settingsDamaged_)) return;
  Files::writeAtomically(file, StoreFiles::storedText(settings_.toJson()));
}

}  // namespace morvi
