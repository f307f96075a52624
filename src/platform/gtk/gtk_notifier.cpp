#include "platform/gtk/gtk_notifier.h"

#include <gio/gio.h>

#include <utility>

namespace morvi::platform {

namespace {

// D-Bus strings must be UTF-8; a damaged byte would make GLib drop the whole notification.
std::string utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

}  // namespace

GtkNotifier::GtkNotifier(GApplication* application)
    : application_(G_APPLICATION(g_object_ref(application))),
      action_(g_simple_action_new(actionName, G_VARIANT_TYPE_STRING)) {
  const auto activate = [](GSimpleAction*, GVariant* parameter, gpointer self) {
    if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    static_cast<GtkNotifier*>(self)->activated(g_variant_get_string(parameter, nullptr));
  };
  g_signal_connect(action_, "activate", G_CALLBACK(+activate), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_));
}

GtkNotifier::~GtkNotifier() {
  g_signal_handlers_disconnect_by_data(action_, this);
  g_action_map_remove_action(G_ACTION_MAP(application_), actionName);
  g_object_unref(action_);
  g_object_unref(application_);
}

void GtkNotifier::post(const std::string& id, const std::string& title, const std::string& body,
                       std::function<void()> onActivate) {
  onActivate_[utf8(id)] = std::move(onActivate);
  // Sending needs the application's name on the bus; before registration there is nobody to
  // route a click back to, so nothing is shown.
  if (!g_application_get_is_registered(application_)) return;
  const std::string validId = utf8(id);
  GNotification* notification = g_notification_new(utf8(title).c_str());
  g_notification_set_body(notification, utf8(body).c_str());
  const std::string target = std::string("app.") + actionName;
  g_notification_set_default_action_and_target_value(notification, target.c_str(),
                                                     g_variant_new_string(validId.c_str()));
  g_application_send_notification(application_, validId.c_str(), notification);
  g_object_unref(notification);
}

void GtkNotifier::activated(const std::string& id) {
  const auto found = onActivate_.find(id);
  if (found == onActivate_.end() || !found->second) return;
  // A copy: the handler may post under the same id, which replaces the stored one.
  const auto handler = found->second;
  handler();
}

}  // namespace morvi::platform
