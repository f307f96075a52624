#pragma once

#include <memory>

#include "platform/defaults.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/windows.h"

typedef struct _GtkApplication GtkApplication;

namespace morvi::platform {

// Makes the wallpaper and application windows, all on one shared web context. Main thread only.
class GtkWindows : public Windows {
 public:
  // The application window joins `application` when one is given.
  GtkWindows(Defaults& defaults, GtkApplication* application);

  void setSchemeHandler(SchemeHandler handler) override;
  std::unique_ptr<WallpaperWindow> createWallpaper(const Screen& screen) override;
  std::unique_ptr<AppWindow> createAppWindow(const AppWindowOptions& options) override;

  GtkWebContext& context() { return context_; }

 private:
  Defaults& defaults_;
  GtkApplication* application_;
  GtkWebContext context_;
};

}  // namespace morvi::platform
