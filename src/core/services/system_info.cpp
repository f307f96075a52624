/*
 * Reads the kernel version, the distribution's name and the message locale from uname, the
 * os-release files and the environment. kernel(), distribution() and localeIdentifier() only fetch
 * the raw text and pass it to parseKernelRelease(), prettyName() and localeFromEnvironment(),
 * which depend on nothing but their arguments. Nothing is cached, so each call reads its source
 * again.
 */
#include "core/services/system_info.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstdlib>

#include "core/support/files.h"

namespace morvi::SystemInfo {
namespace {

// Reads a decimal number at `at`, moving past it; none when there is no digit or it overflows.
std::optional<int> readNumber(std::string_view text, size_t& at) {
  int value = 0;
  const char* begin = text.data() + at;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // from_chars accepts a leading minus sign, hence the test for a negative value. On failure `at`
  // stays where it was.
  if (error != std::errc() || value < 0) return std::nullopt;
  at += static_cast<size_t>(end - begin);
  return value;
}

// The value of an os-release assignment: double quotes undo the shell escapes \" \\ \$ \`,
// single quotes keep everything literally, an unquoted value is taken as written.
std::string unquote(std::string_view value) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    // Only a backslash before one of these four characters is dropped; before any other, or at the
    // very end, it stays in the text.
    if (inner[i] == '\\' && i + 1 < inner.size() &&
        std::string_view("\"\\$`").find(inner[i + 1]) != std::string_view::npos) {
      ++i;
    }
    out += inner[i];
  }
  return out;
}

}  // namespace

std::optional<KernelVersion> parseKernelRelease(std::string_view release) {
  size_t at = 0;
  KernelVersion version;
  const auto major = readNumber(release, at);
  // The dot is required, so "6" and "6-rc1" give none. "6.1.0-18-amd64" reads 6, 1 and 0 and stops
  // at the "-".
  if (!major || at >= release.size() || release[at] != '.') return std::nullopt;
  ++at;
  const auto minor = readNumber(release, at);
  if (!minor) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  if (at < release.size() && release[at] == '.') {
    ++at;
    // An unreadable patch number, as in "6.1.x", is no failure: the version stays 6.1 with patch
    // 0.
    if (const auto patch = readNumber(release, at)) version.patch = *patch;
  }
  return version;
}

std::optional<KernelVersion> kernel() {
  utsname names{};
  if (uname(&names) != 0) return std::nullopt;
  return parseKernelRelease(names.release);
}

std::string prettyName(std::string_view osRelease) {
  static constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string name;
  size_t start = 0;
  while (start < osRelease.size()) {
    size_t end = osRelease.find('\n', start);
    if (end == std::string_view::npos) end = osRelease.size();
    std::string_view line = osRelease.substr(start, end - start);
    start = end + 1;
    // Trailing blanks and the "\r" of a CRLF file must go first, because unquote() recognises
    // quotes only when the closing one is the last character.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    // A later assignment wins, as when a shell sources the file.
    if (line.substr(0, kKey.size()) == kKey) name = unquote(line.substr(kKey.size()));
  }
  return name.empty() ? "Linux" : name;
}

std::string distribution() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    // The second file is tried only when the first cannot be read; a readable first file without
    // PRETTY_NAME already settles on "Linux".
    if (const auto text = Files::read(path, 64 * 1024)) return prettyName(*text);
  }
  return "Linux";
}

std::string localeFromEnvironment(std::string_view lcAll, std::string_view lcMessages, std::string_view lang) {
  for (const std::string_view value : {lcAll, lcMessages, lang}) {
    if (value.empty()) continue;
    const std::string_view name = value.substr(0, value.find_first_of(".@"));
    // The first variable that is not empty decides, even when it names no language: LC_ALL
    // "C.UTF-8" gives "C" although LANG says "de_DE.UTF-8".
    return name.empty() || name == "C" || name == "POSIX" ? "C" : std::string(name);
  }
  return "C";
}

std::string localeIdentifier() {
  const auto variable = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, and a string_view must not be built from null;
    // empty text makes unset and empty count alike.
    return value ? value : "";
  };
  return localeFromEnvironment(variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG"));
}

}  // namespace morvi::SystemInfo
