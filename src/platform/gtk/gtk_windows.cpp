#include "platform/gtk/gtk_windows.h"

#include <utility>

#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_wallpaper_window.h"
#include "platform/gtk/webkit_compositing.h"

namespace morvi::platform {

GtkWindows::GtkWindows(Defaults& defaults, GtkApplication* application)
    : defaults_(defaults), application_(application) {}

void GtkWindows::setSchemeHandler(SchemeHandler handler) {
  context_.setSchemeHandler(std::move(handler));
}

std::unique_ptr<WallpaperWindow> GtkWindows::createWallpaper(const Screen& screen) {
  return std::make_unique<GtkWallpaperWindow>(context_, screen, !WebKitCompositing::enabled());
}

std::unique_ptr<AppWindow> GtkWindows::createAppWindow(const AppWindowOptions& options) {
  return std::make_unique<GtkAppWindow>(context_, application_, defaults_, options);
}

}  // namespace morvi::platform
