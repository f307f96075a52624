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
  void showDesktop() override;
  std::optional<std::string> desktopPicture() const override;
  std::vector<std::string> windowTitles() const override;
  void setTaskbarPresence(bool shown) override { taskbarPresence_ = shown; }
  void quit() override;

  bool taskbarPresence() const { return taskbarPresence_; }

  // Whether text is an absolute URI with a scheme ("https://…", "mailto:…"); a path or a bare word is not.
  static bool isAbsoluteUri(const std::string& text);

 private:
  bool taskbarPresence_ = false;
};

}  // namespace morvi::platform
