#include "platform/gtk/bus_connection.h"

#include <gio/gio.h>

#include <utility>

namespace morvi::platform {

void whenBusReady(int busType, GCancellable* owner, std::function<void(GDBusConnection* bus)> ready) {
  struct Request {
    GCancellable* owner;
    std::function<void(GDBusConnection*)> ready;
  };
  auto* request = new Request{G_CANCELLABLE(g_object_ref(owner)), std::move(ready)};
  g_bus_get(
      static_cast<GBusType>(busType), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (bus != nullptr && !g_cancellable_is_cancelled(request->owner)) {
          request->ready(bus);
        } else if (bus != nullptr) {
          g_object_unref(bus);
        }
        g_object_unref(request->owner);
        delete request;
      },
      request);
}

}  // namespace morvi::platform
