#include "desktop/screen_share.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

namespace morvi::ScreenShare {

namespace {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool isProcessFolder(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

// The short command name of one process, read relative to the open process table: one open, one
// read and one close per process, as the table is read every few seconds. None when the process
// ended meanwhile or the name is longer than any command name.
std::optional<std::string> commandName(int table, const char* pid) {
  const std::string file = std::string(pid) + "/comm";
  const int fd = ::openat(table, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buffer[256];
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0 || static_cast<size_t>(got) == sizeof buffer) return std::nullopt;
  std::string name(buffer, static_cast<size_t>(got));
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Whether a sharing helper is in the table; none when the table cannot be read.
std::optional<bool> helperInTable(const std::filesystem::path& procRoot) {
  const int table = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (table < 0) return std::nullopt;
  DIR* entries = ::fdopendir(table);
  if (entries == nullptr) {
    ::close(table);
    return std::nullopt;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(entries)) {
    if (!isProcessFolder(entry->d_name)) continue;
    // A process may end between the listing and the read; it then simply does not count.
    const auto name = commandName(table, entry->d_name);
    if (name && std::find(processes().begin(), processes().end(), *name) != processes().end()) {
      found = true;
      break;
    }
  }
  ::closedir(entries);
  return found;
}

}  // namespace

const std::vector<std::string>& processes() {
  static const std::vector<std::string> names{"CptHost", "x11vnc", "krfb"};
  return names;
}

bool processRunning(const std::filesystem::path& procRoot) {
  return helperInTable(procRoot).value_or(false);
}

bool titleAnnouncesSharing(std::string_view title) {
  const std::string lower = lowerAscii(title);
  return lower.find("sharing your screen") != std::string::npos || lower == "screen sharing indicator";
}

bool isActive(const std::filesystem::path& procRoot,
              const std::function<std::vector<std::string>()>& windowTitles) {
  const auto helper = helperInTable(procRoot);
  if (!helper) return false;
  if (*helper) return true;
  const auto titles = windowTitles();
  return std::any_of(titles.begin(), titles.end(), titleAnnouncesSharing);
}

}  // namespace morvi::ScreenShare
