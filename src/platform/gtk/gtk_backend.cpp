#include "platform/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <utility>

#include "platform/gtk/gtk_desktop_shell.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_hot_keys.h"
#include "platform/gtk/gtk_main_queue.h"
#include "platform/gtk/gtk_notifier.h"
#include "platform/gtk/gtk_screens.h"
#include "platform/gtk/gtk_status_item.h"
#include "platform/gtk/gtk_system_events.h"
#include "platform/gtk/gtk_system_settings.h"
#include "platform/gtk/gtk_test_driver.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/gtk/webkit_compositing.h"

namespace morvi::platform {

namespace {

constexpr const char* kApplicationId = "app.morvilane.Morvilane";

}  // namespace

// Every platform object, built once GTK is up (in the primary instance's startup).
struct GtkBackend::Parts {
  explicit Parts(GtkApplication* application)
      : windows(defaults, application), notifier(G_APPLICATION(application)), platform{queue,   screens,
                                                                                       windows, dialogs,
                                                                                       shell,   settings,
                                                                                       events,  statusItem,
                                                                                       hotKeys, notifier,
                                                                                       defaults} {}

  Defaults defaults;
  GtkMainQueue queue;
  GtkScreens screens;
  GtkWindows windows;
  GtkDialogs dialogs;
  GtkDesktopShell shell;
  GtkSystemSettings settings;
  GtkSystemEvents events;
  GtkStatusItem statusItem;
  GtkHotKeyBinder hotKeys;
  GtkNotifier notifier;
  Platform platform;
  std::unique_ptr<GtkTestDriver> testDriver = GtkTestDriver::startIfAsked();
};

struct GtkBackend::Signals {
  static void startup(GApplication* application, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // No window is needed to stay alive: the program lives in the tray.
    g_application_hold(application);
    self->held_ = true;
    self->parts_ = std::make_unique<Parts>(self->application_);
    // The first window's page process comes up while the program builds the rest of its start.
    // With compositing WebKit sets up GL as a view is made, before it launches any process, and a
    // page started outside its window was measured to come up no sooner.
    if (!WebKitCompositing::enabled()) self->parts_->windows.context().startView();
  }

  static void activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (!self->parts_) return;
    if (!self->started_) {
      self->started_ = true;
      if (self->onStartup_) self->onStartup_(self->parts_->platform);
      // Every window of the start is made by now.
      self->parts_->windows.context().dropStartedView();
    } else if (self->onReopen_) {
      self->onReopen_();
    }
  }

  // Files and addresses given at launch are not the program's business: opening them is a launch
  // like any other. Without this handler GApplication refuses such a launch with a critical.
  static void open(GApplication* application, GFile**, gint, gchar*, gpointer) {
    g_application_activate(application);
  }

  // Emitted before the application gives up its name on the session bus.
  static void shutdown(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->started_ && self->onQuit_) self->onQuit_();
  }

  static gboolean terminate(gpointer data) {
    static_cast<GtkBackend*>(data)->quit();
    return G_SOURCE_CONTINUE;
  }
};

GtkBackend::GtkBackend() : application_(gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN)) {
  // Decided from the environment while no other thread can be changing it, before any view.
  WebKitCompositing::enabled();
  g_signal_connect(application_, "startup", G_CALLBACK(&Signals::startup), this);
  g_signal_connect(application_, "activate", G_CALLBACK(&Signals::activate), this);
  g_signal_connect(application_, "open", G_CALLBACK(&Signals::open), this);
  g_signal_connect(application_, "shutdown", G_CALLBACK(&Signals::shutdown), this);
}

GtkBackend::~GtkBackend() {
  for (const unsigned source : signalSources_) {
    if (source != 0) g_source_remove(source);
  }
  g_signal_handlers_disconnect_by_data(application_, this);
  parts_.reset();
  g_object_unref(application_);
}

int GtkBackend::run(int argc, char** argv, std::function<void(Platform&)> onStartup,
                    std::function<void()> onReopen, std::function<void()> onQuit) {
  onStartup_ = std::move(onStartup);
  onReopen_ = std::move(onReopen);
  onQuit_ = std::move(onQuit);
  signalSources_[0] = g_unix_signal_add(SIGTERM, &Signals::terminate, this);
  signalSources_[1] = g_unix_signal_add(SIGINT, &Signals::terminate, this);
  return g_application_run(G_APPLICATION(application_), argc, argv);
}

void GtkBackend::quit() {
  if (held_) {
    held_ = false;
    g_application_release(G_APPLICATION(application_));
  }
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace morvi::platform
