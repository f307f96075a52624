#include "desktop/screen_share.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/support/files.h"

namespace morvi::ScreenShare {

namespace {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool isProcessFolder(const std::filesystem::path& name) {
  const std::string text = name.string();
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

const std::vector<std::string>& processes() {
  static const std::vector<std::string> names{"CptHost", "x11vnc", "krfb"};
  return names;
}

bool processRunning(const std::filesystem::path& procRoot) {
  std::error_code error;
  std::filesystem::directory_iterator entries(procRoot, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (!isProcessFolder(entry.path().filename())) continue;
    // A process may end between the listing and the read; it then simply does not count.
    auto name = Files::read(entry.path() / "comm", 256);
    if (!name) continue;
    if (!name->empty() && name->back() == '\n') name->pop_back();
    if (std::find(processes().begin(), processes().end(), *name) != processes().end()) return true;
  }
  return false;
}

bool titleAnnouncesSharing(std::string_view title) {
  const std::string lower = lowerAscii(title);
  return lower.find("sharing your screen") != std::string::npos || lower == "screen sharing indicator";
}

bool isActive(const std::filesystem::path& procRoot,
              const std::function<std::vector<std::string>()>& windowTitles) {
  std::error_code error;
  if (!std::filesystem::is_directory(procRoot, error)) return false;
  if (processRunning(procRoot)) return true;
  const auto titles = windowTitles();
  return std::any_of(titles.begin(), titles.end(), titleAnnouncesSharing);
}

}  // namespace morvi::ScreenShare
