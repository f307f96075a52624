#pragma once

#include <filesystem>
#include <string>

namespace morvi::LoginItem {

// Registers (on) or removes (off) the program's autostart entry; never throws, failures are logged.
void set(bool on);
// Whether the autostart entry is in place and not switched off by the desktop's own settings.
bool enabled();

// ~/.config/autostart/morvilane.desktop, under $XDG_CONFIG_HOME when set.
std::filesystem::path file();
// The entry that starts the program at this path.
std::string entry(const std::string& program);

}  // namespace morvi::LoginItem
