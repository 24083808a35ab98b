#include "platform/session_bus.h"

#include <gio/gio.h>

#include <memory>

namespace pendra {
namespace {

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> lost(static_cast<std::function<void()>*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) return;
  // The shared connection, as libnotify and libsecret get it; kept for the life of the process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_signal_connect_data(
      bus, "closed", G_CALLBACK(on_closed), lost.release(),
      [](gpointer owned, GClosure*) { delete static_cast<std::function<void()>*>(owned); }, GConnectFlags(0));
}

}  // namespace

void watch_session_bus(std::function<void()> lost) {
  // Without an address GLib would start a bus of its own (dbus-launch); there is no session bus to lose then.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new std::function<void()>(std::move(lost)));
}

}  // namespace pendra
