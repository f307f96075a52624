#include "platform/gtk/gtk_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace morvi::platform {
namespace {

// A click on a notification comes back as the application's action with the notification's id;
// it reaches the handler given for that id, and the latest one when the id was posted again.
TEST(GtkNotifier, ClickReachesTheHandlerOfItsId) {
  GApplication* application = g_application_new("app.morvilane.NotifierTest", G_APPLICATION_NON_UNIQUE);
  int first = 0;
  int second = 0;
  int other = 0;
  {
    GtkNotifier notifier(application);
    notifier.post("update-2.1", "Morvilane 2.1 is available", "Click to see what is new and install it.",
                  [&] { ++first; });
    notifier.post("update-2.1", "Morvilane 2.1 is available", "Click to see what is new and install it.",
                  [&] { ++second; });
    notifier.post("other", "Other", "", [&] { ++other; });

    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application), GtkNotifier::actionName);
    ASSERT_NE(action, nullptr);
    g_action_activate(action, g_variant_new_string("update-2.1"));
    g_action_activate(action, g_variant_new_string("unknown"));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 0);
  }
  // Gone with the notifier: a late click finds no action.
  EXPECT_EQ(g_action_map_lookup_action(G_ACTION_MAP(application), GtkNotifier::actionName), nullptr);
  g_object_unref(application);
}

}  // namespace
}  // namespace morvi::platform
