#include "connectors/ai/local/log_roots.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace morvi::LogRoots {

// An environment variable that is set and not empty.
std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// $HOME, else the account's home folder from the user database.
std::filesystem::path home() {
  if (auto folder = variable("HOME")) return *folder;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return std::filesystem::path(found->pw_dir);
  }
  return {};
}

std::vector<std::filesystem::path> roots(UsageTool tool) {
  if (tool == UsageTool::codex) {
    if (auto folder = variable("MORVI_CODEX_DIR")) return {*folder};
    const auto base = variable("CODEX_HOME").value_or(home() / ".codex");
    return {base / "sessions", base / "archived_sessions"};
  }
  if (auto folder = variable("MORVI_CLAUDE_DIR")) return {*folder};
  std::vector<std::filesystem::path> folders;
  if (auto config = variable("CLAUDE_CONFIG_DIR")) folders.push_back(*config / "projects");
  const auto user = home();
  folders.push_back(user / ".claude" / "projects");
  folders.push_back(user / ".config" / "claude" / "projects");
  return folders;
}

bool available(UsageTool tool) {
  for (const auto& folder : roots(tool)) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return true;
  }
  return false;
}

}  // namespace morvi::LogRoots
