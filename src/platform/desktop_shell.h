#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvi::platform {

// What the program asks of the desktop around it.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Opens an address in the user's default handler; false when none took it. Never through a shell.
  virtual bool openUri(const std::string& uri) = 0;
  // Moves every ordinary window aside so the desktop shows; when the desktop shows already, brings
  // the windows back.
  virtual void toggleDesktop() = 0;
  // The file of the desktop picture, when the desktop tells.
  virtual std::optional<std::string> desktopPicture() const = 0;
  // The titles of the ordinary windows on screen, for spotting a screen share.
  virtual std::vector<std::string> windowTitles() const = 0;
  // Ends the program the ordinary way: its main loop stops and it exits.
  virtual void quit() {}
};

}  // namespace morvi::platform
