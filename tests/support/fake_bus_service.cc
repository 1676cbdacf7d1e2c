// Services that tests start on a private session bus, by D-Bus activation:
//
//   fake_bus_service application ID RECORDS [silent]   a D-Bus-activatable
//       application ID (org.freedesktop.Application at the object path of its ID);
//       each Activate or Open call is recorded, then answered, and the program gives
//       up its name and ends, so that the next call starts it afresh ("silent":
//       recorded, never answered);
//   fake_bus_service notifications RECORDS [markup|silent]   the notification service
//       (org.freedesktop.Notifications); each Notify call is recorded, then answered
//       (with "markup", it says it shows body markup; with "silent", a Notify call is
//       recorded but never answered);
//   fake_bus_service exit   ends at once without claiming any name, as a broken
//       service does.
//
// A record is a file RECORDS/<name>-<pid>-<n> that appears whole (renamed into
// place): the method's name, then its text arguments and the names of its hints,
// NUL-separated. Everything is recorded before the call is answered, so a caller
// that has its answer finds the record.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* applicationInterface = R"(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

constexpr const char* notificationsInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" name="capabilities" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
  </interface>
</node>)";

struct Service {
  std::string mode;
  std::string name;
  std::string records;
  std::string option;
  GDBusConnection* bus = nullptr;
  GMainLoop* loop = nullptr;
  int recorded = 0;
  bool leaving = false;
  std::vector<GDBusMethodInvocation*> unanswered;
};

void record(Service& service, const std::vector<std::string>& fields) {
  const std::string base = service.records + "/" + service.name + "-" + std::to_string(::getpid()) +
                           "-" + std::to_string(++service.recorded);
  const std::string partial = base + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    for (const auto& field : fields) out << field << '\0';
  }
  std::rename(partial.c_str(), base.c_str());
}

// Gives up the name, answers what reached it before that, and ends.
gboolean leave(gpointer data) {
  auto& service = *static_cast<Service*>(data);
  GVariant* reply = g_dbus_connection_call_sync(
      service.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", service.name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_dbus_connection_flush_sync(service.bus, nullptr, nullptr);
  g_main_loop_quit(service.loop);
  return G_SOURCE_REMOVE;
}

void onApplicationCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
  auto& service = *static_cast<Service*>(data);
  std::vector<std::string> fields = {method};
  if (std::strcmp(method, "Open") == 0) {
    GVariantIter* uris = nullptr;
    g_variant_get(parameters, "(as@a{sv})", &uris, nullptr);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) fields.emplace_back(uri);
    g_variant_iter_free(uris);
  }
  record(service, fields);
  if (service.option == "silent") {
    service.unanswered.push_back(invocation);  // kept, never answered
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!service.leaving) {
    service.leaving = true;
    g_idle_add(leave, &service);
  }
}

void onNotificationsCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* plain[] = {"body", nullptr};
    const gchar* markup[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", service.option == "markup" ? markup : plain));
    return;
  }
  if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "orvane", "1", "1.2"));
    return;
  }
  if (std::strcmp(method, "CloseNotification") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const gchar* appName = nullptr;
  const gchar* icon = nullptr;
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  GVariantIter* hints = nullptr;
  g_variant_get(parameters, "(&su&s&s&s^a&sa{sv}i)", &appName, nullptr, &icon, &summary, &body,
                nullptr, &hints, nullptr);
  std::vector<std::string> fields = {method, appName, icon, summary, body};
  const gchar* hint = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(hints, "{&sv}", &hint, &value)) {
    std::string entry = std::string("hint:") + hint;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      entry += "=" + std::string(g_variant_get_string(value, nullptr));
    fields.push_back(std::move(entry));
    g_variant_unref(value);
  }
  g_variant_iter_free(hints);
  record(service, fields);
  if (service.option == "silent") {
    service.unanswered.push_back(invocation);  // kept, never answered
    return;
  }
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u)", static_cast<guint32>(::getpid())));
}

// "/org/example/App" for "org.example.App", as GIO derives it.
std::string objectPath(const std::string& name) {
  std::string path = "/" + name;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

int usage() {
  std::fprintf(stderr,
               "usage: fake_bus_service application ID RECORDS [silent] | notifications RECORDS "
               "[markup|silent] | exit\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Service service;
  service.mode = argv[1];
  if (service.mode == "exit") return 1;
  const bool application = service.mode == "application";
  if (application && (argc == 4 || argc == 5)) {
    service.name = argv[2];
    service.records = argv[3];
    if (argc == 5) service.option = argv[4];
  } else if (service.mode == "notifications" && (argc == 3 || argc == 4)) {
    service.name = "org.freedesktop.Notifications";
    service.records = argv[2];
    if (argc == 4) service.option = argv[3];
  } else {
    return usage();
  }

  GError* error = nullptr;
  // The process ends when the bus goes away (the test ended its daemon).
  service.bus = g_bus_get_sync(
      g_getenv("DBUS_STARTER_ADDRESS") ? G_BUS_TYPE_STARTER : G_BUS_TYPE_SESSION, nullptr, &error);
  if (!service.bus) {
    std::fprintf(stderr, "fake_bus_service: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      application ? applicationInterface : notificationsInterface, nullptr);
  const GDBusInterfaceVTable vtable = {
      application ? onApplicationCall : onNotificationsCall, nullptr, nullptr, {}};
  const std::string path =
      application ? objectPath(service.name) : std::string("/org/freedesktop/Notifications");
  g_dbus_connection_register_object(service.bus, path.c_str(), node->interfaces[0], &vtable,
                                    &service, nullptr, nullptr);
  // Claimed only once the object is there, so that the call that started the service
  // finds it.
  GVariant* reply = g_dbus_connection_call_sync(
      service.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", service.name.c_str(), 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "fake_bus_service: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  service.loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(service.loop);
  g_main_loop_unref(service.loop);
  g_dbus_node_info_unref(node);
  for (GDBusMethodInvocation* invocation : service.unanswered) g_object_unref(invocation);
  g_object_unref(service.bus);
  return 0;
}
