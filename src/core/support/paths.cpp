#include "core/support/paths.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace morvi::Paths {
namespace {

std::filesystem::path homeFolder() {
  if (const char* home = getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under $HOME.
std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
  if (const char* value = getenv(variable); value != nullptr && value[0] == '/') return value;
  return homeFolder() / fallback;
}

}  // namespace

std::filesystem::path root() {
  if (const char* home = getenv("MORVI_HOME"); home != nullptr && *home != '\0') return home;
  return xdgFolder("XDG_DATA_HOME", ".local/share") / "Morvilane";
}

std::filesystem::path cache() { return root() / "cache.sqlite"; }
std::filesystem::path dashboards() { return root() / "dashboards"; }
std::filesystem::path themes() { return root() / "themes"; }
std::filesystem::path images() { return root() / "images"; }
std::filesystem::path templates() {
  return root() / "templates";
}

std::filesystem::path logs() {
  if (getenv("MORVI_HOME") != nullptr) return root() / "logs";
  return xdgFolder("XDG_STATE_HOME", ".local/state") / "Morvilane";
}

}  // namespace morvi::Paths
