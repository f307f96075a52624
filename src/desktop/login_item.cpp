#include "desktop/login_item.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/support/files.h"
#include "core/support/log.h"

namespace morvi::LoginItem {

namespace {

std::filesystem::path autostartFile() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    config = ".config";
  }
  return config / "autostart" / "morvilane.desktop";
}

std::string entry() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  const std::string program = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "morvilane";
  // Exec takes the path quoted, so a folder with spaces still starts the program.
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '\\' || c == '`' || c == '$') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return "[Desktop Entry]\nType=Application\nName=Morvilane\nComment=Your numbers on your desktop\nExec=" + quoted +
         "\nIcon=morvilane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

}  // namespace

bool enabled() {
  std::error_code error;
  return std::filesystem::is_regular_file(autostartFile(), error);
}

void set(bool on) {
  if (on == enabled()) return;
  std::error_code error;
  const bool done = on ? Files::writeAtomically(autostartFile(), entry())
                       : std::filesystem::remove(autostartFile(), error) && !error;
  if (!done) Log::info(std::string("login item: ") + (on ? "register" : "unregister") + " failed");
}

}  // namespace morvi::LoginItem
