#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace morvi::platform {

// The desktop around the program: default handlers through GIO, the X11 window manager's EWMH
// hints, GNOME's picture setting. Where a piece is missing (no X11, no GNOME schema) the answer
// is empty. Main thread only.
class GtkDesktopShell : public DesktopShell {
 public:
  bool openUri(const std::string& uri) override;
  void toggleDesktop() override;
  std::optional<std::string> desktopPicture() const override;
  std::vector<std::string> windowTitles() const override;
  void quit() override;

  // Whether text is an absolute URI with a scheme ("https://…", "mailto:…"); a path or a bare word is not.
  static bool isAbsoluteUri(const std::string& text);

 private:
  // What was last asked for, for a window manager that does not tell whether the desktop shows.
  bool showingDesktop_ = false;
};

}  // namespace morvi::platform
