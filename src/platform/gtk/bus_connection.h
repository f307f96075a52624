#pragma once

#include <functional>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

namespace morvi::platform {

// Asks for a message bus (G_BUS_TYPE_SYSTEM or G_BUS_TYPE_SESSION) from the main loop. `ready`
// gets a reference to the connection, unless there is no such bus or `owner` was cancelled by
// then. The owner's cancellable is only looked at, never handed to GLib: cancelling g_bus_get
// while the process-wide connection is still being set up fails that connection for every user
// in the process.
void whenBusReady(int busType, GCancellable* owner, std::function<void(GDBusConnection* bus)> ready);

}  // namespace morvi::platform
