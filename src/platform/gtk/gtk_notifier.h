#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/notifications.h"

typedef struct _GApplication GApplication;
typedef struct _GSimpleAction GSimpleAction;

namespace morvi::platform {

// Desktop notifications as GNotification of the application. A click reaches the application
// through its action "app.notification-activated" with the notification's id as target. Main
// thread only.
class GtkNotifier : public Notifier {
 public:
  explicit GtkNotifier(GApplication* application);
  ~GtkNotifier() override;

  GtkNotifier(const GtkNotifier&) = delete;
  GtkNotifier& operator=(const GtkNotifier&) = delete;

  void post(const std::string& id, const std::string& title, const std::string& body,
            std::function<void()> onActivate) override;

  static constexpr const char* actionName = "notification-activated";

 private:
  void activated(const std::string& id);

  GApplication* application_;
  GSimpleAction* action_;
  std::map<std::string, std::function<void()>> onActivate_;
};

}  // namespace morvi::platform
