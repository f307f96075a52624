#include "core/storage/store_files.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/model/dashboard_schema.h"
#include "core/storage/store.h"
#include "core/support/files.h"

namespace morvi::StoreFiles {
namespace {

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

}  // namespace

Json withoutNonFinite(Json value) {
  dropNonFinite(value);
  return value;
}

std::string storedText(const Json& value) { return JsonCodec::dumpStored(withoutNonFinite(value)); }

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
// and deleting touch later, so it must never point outside the folder.
void Store::loadDashboards() {
  dashboards_.clear();
  std::error_code error;
  std::filesystem::directory_iterator entries(dashboardsFolder_, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (entry.path().extension() != ".json") continue;
    const auto text = Files::read(entry.path());
    if (!text) continue;
    auto dashboard = JsonCodec::parse(*text);
    if (!dashboard || !dashboard->is_object()) continue;
    const auto id = dashboard->find("id");
    if (id == dashboard->end() || !id->is_string()) continue;
    std::string key = id->get<std::string>();
    if (!DashboardSchema::isValidId(key)) continue;
    dashboards_[std::move(key)] = std::move(*dashboard);
  }
}

bool Store::keepDamagedCopy(const std::filesystem::path& file, bool& damaged) {
  if (!damaged) return true;
  std::error_code error;
  auto copy = file;
  copy += StoreFiles::damagedSuffix;
  std::filesystem::rename(file, copy, error);
  if (error && StoreFiles::isPresent(file)) return false;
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
