// orvane-test-fake-notifications: a desktop notification service for a private session
// bus, started by the bus when a notification is sent. Each Notify call is answered and
// written to "<$ORVANE_FAKE_NOTIFICATIONS>/notification-<n>" as the summary, a line
// feed, and the body. The program ends when the bus goes away.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* introspection =
    "<node>"
    "  <interface name='org.freedesktop.Notifications'>"
    "    <method name='Notify'>"
    "      <arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "      <arg type='u' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

guint32 received = 0;

void record(const char* summary, const char* body) {
  const char* folder = std::getenv("ORVANE_FAKE_NOTIFICATIONS");
  if (folder == nullptr) return;
  const std::string path = std::string(folder) + "/notification-" + std::to_string(received);
  // Written under another name first, so that a reader never sees half of it.
  {
    std::ofstream out(path + ".part", std::ios::binary);
    out << summary << '\n' << body;
  }
  std::rename((path + ".part").c_str(), path.c_str());
}

void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Notify") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  g_variant_get_child(parameters, 3, "&s", &summary);
  g_variant_get_child(parameters, 4, "&s", &body);
  ++received;
  record(summary, body);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", received));
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_STARTER, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake-notifications: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (node == nullptr) {
    std::fprintf(stderr, "fake-notifications: %s\n", error->message);
    return 1;
  }
  const GDBusInterfaceVTable table = {call, nullptr, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                        &table, nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "fake-notifications: %s\n", error->message);
    return 1;
  }
  // The name is taken once the object is there, so no call arrives before it.
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
