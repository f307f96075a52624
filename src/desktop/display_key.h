#pragma once

#include <string>

#include "platform/screens.h"

namespace morvi {

// The key a screen goes by in the settings' display map, the wallpaper windows and the wallpaper
// page's address: the monitor's stable identity, else "display-" and its number.
inline std::string displayKey(const platform::Screen& screen) {
  if (screen.uuid && !screen.uuid->empty()) return *screen.uuid;
  return "display-" + std::to_string(screen.number);
}

}  // namespace morvi
