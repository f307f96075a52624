#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Spotting a screen share or recording that this computer lets a program see: a sharing helper in
// the process table, or a window that says the screen is being shared. A share the desktop keeps
// to itself (a Wayland portal stream) cannot be seen this way.
namespace morvi::ScreenShare {

// The short command names (as /proc/<pid>/comm has them) of programs that run only to share the
// screen: Zoom's sharing host, the x11vnc server and KDE's desktop sharing.
const std::vector<std::string>& processes();

// Whether one of `processes()` runs in the process table under procRoot ("/proc").
bool processRunning(const std::filesystem::path& procRoot);
// Whether a window with this title announces a share ("… is sharing your screen").
bool titleAnnouncesSharing(std::string_view title);
// The process table first, then the window titles (asked for only when needed). An unreadable
// process table answers false without looking at the windows.
bool isActive(const std::filesystem::path& procRoot,
              const std::function<std::vector<std::string>()>& windowTitles);

}  // namespace morvi::ScreenShare
