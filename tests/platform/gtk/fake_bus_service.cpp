#include "platform/gtk/fake_bus_service.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "platform/gtk/gtk_test_support.h"

namespace morvi::test {

FakeBusService::FakeBusService(const std::string& name, const std::string& path,
                               const std::string& interfaceXml, Answer answer)
    : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)), name_(name), answer_(std::move(answer)) {
  if (bus_ == nullptr) return;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(("<node>" + interfaceXml + "</node>").c_str(), nullptr);
  if (node == nullptr || node->interfaces == nullptr || node->interfaces[0] == nullptr) {
    if (node != nullptr) g_dbus_node_info_unref(node);
    return;
  }
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        GVariant* reply = static_cast<FakeBusService*>(self)->answer_(method, parameters);
        if (reply == nullptr) {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                     method);
        } else {
          g_dbus_method_invocation_return_value(invocation, reply);
        }
      },
      nullptr,
      nullptr,
      {}};
  registration_ = g_dbus_connection_register_object(bus_, path.c_str(), node->interfaces[0], &vtable, this,
                                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);

  // 4: do not queue behind another owner.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  if (reply != nullptr) {
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    owned_ = result == 1;  // primary owner
    g_variant_unref(reply);
  }
}

FakeBusService::~FakeBusService() {
  if (bus_ == nullptr) return;
  if (owned_) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

void FakeBusService::emit(const std::string& path, const std::string& interface, const std::string& signal,
                          GVariant* parameters) {
  if (bus_ != nullptr) {
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), interface.c_str(), signal.c_str(), parameters,
                                  nullptr);
  }
}

void FakeBusService::settle() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  // The bus hands messages on in the order it got them, so the answer comes after everything sent
  // before, and GDBus has queued all of it on the main loop by the time this returns.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
  runPending();
}

BusNameTurn::BusNameTurn(const std::string& name) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  const std::string path =
      std::string(runtime != nullptr ? runtime : g_get_tmp_dir()) + "/morvi-test-" + name + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

BusNameTurn::~BusNameTurn() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace morvi::test
