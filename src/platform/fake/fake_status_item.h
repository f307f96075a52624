#pragma once

#include <string>
#include <vector>

#include "platform/status_item.h"

namespace morvi::platform {

// A tray item that keeps what it was given; a test finds menu entries by title and picks them.
class FakeStatusItem : public StatusItem {
 public:
  void setIcon(const std::string& iconName) override { icon_ = iconName; }
  void setLabel(const std::string& label) override { label_ = label; }
  void setMenu(std::vector<MenuEntry> entries) override {
    menu_ = std::move(entries);
    ++menuCount_;
  }
  void setIconFolder(const std::string& folder) override { iconFolder_ = folder; }
  bool hostAvailable() const override { return hostAvailable_; }

  // A desktop without a tray (the item is invisible there).
  void setHostAvailable(bool available) { hostAvailable_ = available; }
  const std::string& iconFolder() const { return iconFolder_; }

  const std::string& icon() const { return icon_; }
  const std::string& label() const { return label_; }
  const std::vector<MenuEntry>& menu() const { return menu_; }
  int menuCount() const { return menuCount_; }

  // The first entry with this title, searching submenus depth first; none when there is none.
  const MenuEntry* find(const std::string& title) const;
  // Picks the entry as a user would: false when it is missing, disabled or has no action.
  bool activate(const std::string& title);

 private:
  std::string icon_;
  std::string label_;
  std::vector<MenuEntry> menu_;
  int menuCount_ = 0;
  std::string iconFolder_;
  bool hostAvailable_ = true;
};

}  // namespace morvi::platform
