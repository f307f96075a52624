#pragma once

#include <filesystem>

namespace morvi::Paths {

// Every location is computed afresh from the environment at each call; nothing is created here.

// $MORVI_HOME when present and not empty (relative to the current folder, no tilde expansion);
// otherwise $XDG_DATA_HOME/Morvilane (~/.local/share/Morvilane).
std::filesystem::path root();
std::filesystem::path cache();       // root/cache.sqlite
std::filesystem::path dashboards();  // root/dashboards
std::filesystem::path themes();      // root/themes
std::filesystem::path images();      // root/images
std::filesystem::path templates();   // root/templates
// root/logs when MORVI_HOME is present at all (even empty); otherwise
// $XDG_STATE_HOME/Morvilane (~/.local/state/Morvilane).
std::filesystem::path logs();

}  // namespace morvi::Paths
