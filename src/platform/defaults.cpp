#include "platform/defaults.h"

#include <cstdlib>
#include <utility>

#include "core/support/files.h"

namespace morvi::platform {

namespace {

std::filesystem::path configHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return ".config";
}

}  // namespace

Defaults::Defaults() : Defaults(standardFile()) {}

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {
  if (const auto text = Files::read(file_, 1024 * 1024)) {
    auto parsed = JsonCodec::parse(*text);
    if (parsed && parsed->is_object()) values_ = std::move(*parsed);
  }
}

std::filesystem::path Defaults::standardFile() { return configHome() / "Morvilane" / "defaults.json"; }

std::optional<Json> Defaults::value(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return *found;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool Defaults::set(const std::string& key, Json value) {
  values_[key] = std::move(value);
  return save();
}

bool Defaults::remove(const std::string& key) {
  values_.erase(key);
  return save();
}

bool Defaults::save() const {
  return Files::writeAtomically(file_, values_.dump(2, ' ', false, Json::error_handler_t::replace));
}

}  // namespace morvi::platform
