#include "desktop/menu_bar_controller.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/storage/store.h"
#include "desktop/desktop_host.h"
#include "desktop/headline_format.h"

namespace morvi {
namespace {

struct PrivacyChoice {
  const char* level;
  const char* title;
};

constexpr std::array<PrivacyChoice, 4> privacyChoices{{
    {"off", "Off"},
    {"sensitive", "Blur Sensitive Widgets"},
    {"numbers", "Blur All Numbers"},
    {"hidden", "Hide the Wallpaper"},
}};

platform::MenuEntry separator() {
  return platform::MenuEntry{};
}

// A text member of a dashboard document; none when missing or not text.
std::optional<std::string> textOf(const Json& dashboard, const char* key) {
  const auto found = dashboard.find(key);
  if (found == dashboard.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The menu's titles, check marks and submenus as one text, to tell whether it changed.
void describe(const std::vector<platform::MenuEntry>& entries, std::string& into) {
  for (const auto& entry : entries) {
    into += entry.title;
    into += entry.enabled ? '+' : '-';
    into += entry.checked ? '*' : ' ';
    if (!entry.submenu.empty()) {
      into += '[';
      describe(entry.submenu, into);
      into += ']';
    }
    into += '\n';
  }
}

}  // namespace

MenuBarController::MenuBarController(platform::Platform& platform, DesktopHost& owner)
    : platform_(platform), owner_(owner), self_(std::make_shared<MenuBarController*>(this)) {
  refresh();
}

std::string MenuBarController::format(double value, MetricUnit unit,
                                      const std::optional<std::string>& currency) {
  return HeadlineFormat::format(value, unit, currency, "");
}

void MenuBarController::updateHeadline(const Snapshot& snapshot) {
  std::string figure;
  if (const auto setting = owner_.store().settings().headline) {
    const auto found = snapshot.results.find(setting->query.key());
    if (found != snapshot.results.end() && found->second->status != "error" && found->second->value) {
      const QueryResult& result = *found->second;
      figure =
          HeadlineFormat::format(*result.value, result.unit, result.currency, platform_.settings.localeTag());
    }
  }
  headline_ = std::move(figure);
  refresh();
}

void MenuBarController::refresh() {
  const Settings settings = owner_.store().settings();
  const auto update = owner_.availableUpdate();

  std::string icon = markIcon;
  if (update) {
    icon = updateIcon;
  } else if (settings.paused) {
    icon = pausedIcon;
  } else if (settings.privacy != "off") {
    icon = privacyIcon;
  }
  if (icon != shownIcon_) platform_.statusItem.setIcon(icon);
  shownIcon_ = icon;

  // The privacy filter hides the figure from the panel but not from a screen reader.
  const std::string label =
      !headline_.empty() && settings.headline && settings.privacy == "off" ? headline_ : "";
  if (label != shownLabel_) platform_.statusItem.setLabel(label);
  shownLabel_ = label;
  std::string accessible = "Morvilane";
  if (!headline_.empty()) {
    accessible += ", " + (settings.headline ? settings.headline->label : std::string()) + " " + headline_;
  }
  if (accessible != shownAccessibleLabel_) platform_.statusItem.setAccessibleLabel(accessible);
  shownAccessibleLabel_ = accessible;

  auto menu = buildMenu(update);
  std::string description;
  describe(menu, description);
  // The dashboard entries' ids are not in their titles, and two may share a name.
  for (const auto& [id, dashboard] : owner_.store().dashboards()) description += id + '\n';
  if (description == shownMenu_) return;
  shownMenu_ = std::move(description);
  platform_.statusItem.setMenu(std::move(menu));
}

platform::MenuEntry MenuBarController::pageItem(std::string title, const char* page) {
  platform::MenuEntry entry;
  entry.title = std::move(title);
  entry.action = [weak = std::weak_ptr(self_), page] {
    if (const auto self = weak.lock()) (*self)->showPage(page);
  };
  return entry;
}

platform::MenuEntry MenuBarController::item(std::string title, void (MenuBarController::*action)()) {
  platform::MenuEntry entry;
  entry.title = std::move(title);
  entry.action = [weak = std::weak_ptr(self_), action] {
    if (const auto self = weak.lock()) ((**self).*action)();
  };
  return entry;
}

std::vector<platform::MenuEntry> MenuBarController::buildMenu(const std::optional<std::string>& update) {
  const Settings settings = owner_.store().settings();
  const auto weak = std::weak_ptr(self_);
  std::vector<platform::MenuEntry> menu;
  if (update) {
    menu.push_back(item("Update to Morvilane " + *update + "\u2026", &MenuBarController::checkUpdates));
    menu.push_back(separator());
  }
  menu.push_back(pageItem("Open Morvilane", "dashboard"));
  menu.push_back(separator());
  menu.push_back(item("Refresh Now", &MenuBarController::refreshNow));

  platform::MenuEntry privacy;
  privacy.title = "Privacy Filter";
  privacy.checked = settings.privacy != "off";
  for (const auto& choice : privacyChoices) {
    platform::MenuEntry level;
    level.title = choice.title;
    level.checked = settings.privacy == choice.level;
    level.action = [weak, chosen = std::string(choice.level)] {
      if (const auto self = weak.lock()) (*self)->owner_.setPrivacy(chosen, false);
    };
    privacy.submenu.push_back(std::move(level));
  }
  menu.push_back(std::move(privacy));
  menu.push_back(item(settings.privacy == "off" ? "Turn Privacy Filter On" : "Turn Privacy Filter Off",
                      &MenuBarController::togglePrivacy));
  menu.push_back(
      item(settings.paused ? "Resume Wallpaper" : "Pause Wallpaper", &MenuBarController::togglePause));
  menu.push_back(item("Reveal Desktop", &MenuBarController::reveal));

  const auto dashboards = owner_.store().dashboards();
  if (dashboards.size() >= 2) {
    // By name, plain byte order; the map's id order settles equal names.
    std::vector<std::pair<std::optional<std::string>, std::string>> named;  // name, id
    for (const auto& [key, dashboard] : dashboards) {
      if (const auto id = textOf(dashboard, "id")) named.emplace_back(textOf(dashboard, "name"), *id);
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
      return a.first.value_or("") < b.first.value_or("");
    });
    platform::MenuEntry choose;
    choose.title = "Dashboard";
    for (const auto& [name, id] : named) {
      platform::MenuEntry entry;
      entry.title = name.value_or("Dashboard");
      entry.checked = id == settings.defaultDashboard;
      entry.action = [weak, id] {
        if (const auto self = weak.lock()) (*self)->switchDashboard(id);
      };
      choose.submenu.push_back(std::move(entry));
    }
    menu.push_back(std::move(choose));
  }

  menu.push_back(separator());
  menu.push_back(pageItem("Sources\u2026", "sources"));
  menu.push_back(pageItem("Settings\u2026", "settings"));
  menu.push_back(item("Check for Updates\u2026", &MenuBarController::checkUpdates));
  menu.push_back(pageItem("Help\u2026", "help"));
  menu.push_back(separator());
  menu.push_back(item("Quit Morvilane", &MenuBarController::quit));
  return menu;
}

void MenuBarController::showPage(const char* page) {
  owner_.showPage(page);
}

void MenuBarController::refreshNow() {
  owner_.refreshNow("manual", std::nullopt);
}

void MenuBarController::togglePrivacy() {
  const Settings settings = owner_.store().settings();
  owner_.setPrivacy(settings.privacy == "off" ? settings.privacyLevel : "off", false);
}

void MenuBarController::togglePause() {
  owner_.setPaused(!owner_.store().settings().paused);
}

void MenuBarController::reveal() {
  owner_.revealDesktop();
}

void MenuBarController::checkUpdates() {
  owner_.checkForUpdates();
}

void MenuBarController::quit() {
  owner_.quit();
}

// Only the default dashboard changes: screens with their own assignment keep it.
void MenuBarController::switchDashboard(const std::string& id) {
  owner_.store().update([&id](Settings& settings) { settings.defaultDashboard = id; });
  owner_.settingsChanged(true);
}

}  // namespace morvi
