#include "platform/gtk/webkit_compositing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace morvi::platform::WebKitCompositing {

namespace {

bool hasRenderNode(const std::filesystem::path& deviceFolder) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(deviceFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Mesa's reading of a yes/no variable: set and not empty, anything but a "no" counts as yes.
bool mesaTrue(const char* value) {
  if (!value || !*value) return false;
  std::string text(value);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 5> no = {"0", "n", "no", "f", "false"};
  return std::find(no.begin(), no.end(), text) == no.end();
}

}  // namespace

bool decide(const Variable& variable, const std::filesystem::path& deviceFolder) {
  if (const char* disabled = variable("WEBKIT_DISABLE_COMPOSITING_MODE");
      disabled && std::string_view(disabled) != "0") {
    return false;
  }
  if (const char* forced = variable("MORVI_WEBKIT_COMPOSITING")) {
    if (std::string_view(forced) == "1") return true;
    if (std::string_view(forced) == "0") return false;
  }
  return hasRenderNode(deviceFolder) && !mesaTrue(variable("LIBGL_ALWAYS_SOFTWARE"));
}

bool enabled() {
  static const bool decided = decide([](const char* name) { return std::getenv(name); }, "/dev/dri");
  return decided;
}

}  // namespace morvi::platform::WebKitCompositing
