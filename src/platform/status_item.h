#pragma once

#include <functional>
#include <string>
#include <vector>

namespace morvi::platform {

// One entry of the status item's menu. An entry without title is a separator.
struct MenuEntry {
  std::string title;
  bool enabled = true;
  bool checked = false;  // shows a check mark
  std::function<void()> action;
  std::vector<MenuEntry> submenu;
};

// The program's item in the panel's status area (tray).
class StatusItem {
 public:
  virtual ~StatusItem() = default;

  // An icon name from the icon theme or from the icon folder.
  virtual void setIcon(const std::string& iconName) = 0;
  // A folder of the program's own icons laid out as an icon theme (hicolor/scalable/apps/…),
  // searched besides the desktop's theme: the program's mark is there even when not installed.
  virtual void setIconFolder(const std::string& /*folder*/) {}
  // Whether a tray on this desktop shows the item. Without one the item is invisible and the
  // application window is the only way in.
  virtual bool hostAvailable() const { return true; }
  // The text beside the icon (the headline figure); empty shows none.
  virtual void setLabel(const std::string& label) = 0;
  virtual void setMenu(std::vector<MenuEntry> entries) = 0;
  // What a screen reader announces for the item; it may carry the figure while the label hides it.
  virtual void setAccessibleLabel(const std::string& /*label*/) {}
};

}  // namespace morvi::platform
