#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/support/json_codec.h"

namespace morvi::platform {

// The user's small preferences of the program itself (window frame, usage-report day, update
// notices): a JSON object in $XDG_CONFIG_HOME/Morvilane/defaults.json (~/.config/...). It lives
// outside the data folder, so deleting all data keeps it. Main thread only.
class Defaults {
 public:
  // The file at its usual place, read now; a missing or damaged file reads as empty.
  Defaults();
  explicit Defaults(std::filesystem::path file);

  static std::filesystem::path standardFile();

  std::optional<Json> value(const std::string& key) const;
  // The text under key; none when missing or not text.
  std::optional<std::string> string(const std::string& key) const;
  // Writes the whole file at once; false when it could not be written (memory keeps the value).
  bool set(const std::string& key, Json value);
  bool remove(const std::string& key);

 private:
  bool save() const;

  std::filesystem::path file_;
  Json values_ = Json::object();
};

}  // namespace morvi::platform
