#include "platform/fake/fake_status_item.h"

namespace morvi::platform {

namespace {

const MenuEntry* search(const std::vector<MenuEntry>& entries, const std::string& title) {
  for (const auto& entry : entries) {
    if (!entry.title.empty() && entry.title == title) return &entry;
    if (const auto* found = search(entry.submenu, title)) return found;
  }
  return nullptr;
}

}  // namespace

const MenuEntry* FakeStatusItem::find(const std::string& title) const {
  return search(menu_, title);
}

bool FakeStatusItem::activate(const std::string& title) {
  const auto* entry = find(title);
  if (!entry || !entry->enabled || !entry->action) return false;
  // A copy: the action may replace the menu.
  auto action = entry->action;
  action();
  return true;
}

}  // namespace morvi::platform
