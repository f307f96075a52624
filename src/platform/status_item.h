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

  // An icon name from the icon theme.
  virtual void setIcon(const std::string& iconName) = 0;
  // The text beside the icon (the headline figure); empty shows none.
  virtual void setLabel(const std::string& label) = 0;
  virtual void setMenu(std::vector<MenuEntry> entries) = 0;
  // What a screen reader announces for the item; it may carry the figure while the label hides it.
  virtual void setAccessibleLabel(const std::string& /*label*/) {}
};

}  // namespace morvi::platform
