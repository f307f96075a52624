#include "desktop/login_item.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <system_error>

#include "core/support/files.h"
#include "core/support/log.h"

namespace morvi::LoginItem {

namespace {

std::string runningProgram() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "morvilane";
}

// The program's path as one Exec argument. Inside double quotes, '"', '`', '$' and '\' take a
// backslash; the string escapes of the file (backslash, line breaks) apply on top of that, and
// '%' would start a field code, so it is doubled.
std::string execArgument(const std::string& program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

// A desktop that switches an entry off (GNOME's startup settings do) writes one of these.
bool switchedOff(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::filesystem::path file() {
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

std::string entry(const std::string& program) {
  return "[Desktop Entry]\nType=Application\nName=Morvilane\nComment=Your numbers on your desktop\nExec=" +
         execArgument(program) + "\nIcon=morvilane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool enabled() {
  const auto text = Files::read(file(), 1024 * 1024);
  return text && !switchedOff(*text);
}

void set(bool on) {
  const auto current = Files::read(file(), 1024 * 1024);
  bool done = true;
  if (on) {
    // An entry left by a copy of the program elsewhere, or switched off, is brought up to date.
    const std::string wanted = entry(runningProgram());
    if (current != wanted) done = Files::writeAtomically(file(), wanted);
  } else if (current) {
    std::error_code error;
    done = std::filesystem::remove(file(), error) && !error;
  }
  if (!done) Log::info(std::string("login item: ") + (on ? "register" : "unregister") + " failed");
}

}  // namespace morvi::LoginItem
