#pragma once

#include "platform/defaults.h"
#include "platform/desktop_shell.h"
#include "platform/dialogs.h"
#include "platform/hot_keys.h"
#include "platform/main_queue.h"
#include "platform/notifications.h"
#include "platform/screens.h"
#include "platform/status_item.h"
#include "platform/system_events.h"
#include "platform/system_settings.h"
#include "platform/windows.h"

namespace morvi::platform {

// Everything the application and desktop code use of the system, handed in by main() (the GTK
// backend) or by a test (the fake backend). The backend outlives every user of these references.
struct Platform {
  MainQueue& main;
  Screens& screens;
  Windows& windows;
  Dialogs& dialogs;
  DesktopShell& shell;
  SystemSettings& settings;
  SystemEvents& events;
  StatusItem& statusItem;
  HotKeyBinder& hotKeys;
  Notifier& notifier;
  Defaults& defaults;
};

}  // namespace morvi::platform
