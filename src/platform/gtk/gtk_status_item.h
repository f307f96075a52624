#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_tray_host.h"
#include "platform/status_item.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace morvi::platform {

// The status item as an AppIndicator (StatusNotifierItem) with a GtkMenu. Without a tray host the
// indicator stays invisible and everything else still works. Icons are looked up in the desktop's
// theme and in the program's own icon folder, which the indicator hands to the tray as its theme
// path. Main thread only.
class GtkStatusItem : public StatusItem {
 public:
  GtkStatusItem();
  ~GtkStatusItem() override;

  GtkStatusItem(const GtkStatusItem&) = delete;
  GtkStatusItem& operator=(const GtkStatusItem&) = delete;

  // An icon name from the icon theme, or the absolute path of an image file.
  void setIcon(const std::string& iconName) override;
  void setLabel(const std::string& label) override;
  void setMenu(std::vector<MenuEntry> entries) override;
  void setAccessibleLabel(const std::string& label) override;
  void setIconFolder(const std::string& folder) override;
  bool hostAvailable() const override { return trayHost_.available(); }

  AppIndicator* indicator() const { return indicator_; }
  GtkWidget* menu() const { return menu_; }

 private:
  void applyIcon();
  static void addToGtkIconTheme(const std::string& folder);

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::string icon_;
  std::string iconFolder_;
  std::string accessibleLabel_;
  GtkTrayHost trayHost_;
  // Menu actions run from the main loop after the click; they check this is still alive.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morvi::platform
