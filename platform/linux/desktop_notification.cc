#include "platform/linux/desktop_notification.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/gio_wait.h"

namespace orvane::linux_platform {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";

// The text as a D-Bus string must hold it: valid UTF-8 (a folder name may not be),
// ending at a NUL byte.
std::string validText(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

int remainingMilliseconds(GioWait::Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - GioWait::Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 1, G_MAXINT));
}

// Calls method on the notification service; the reply, or null on any failure or when
// the deadline passes.
GVariant* call(GioWait& wait, GDBusConnection* bus, const char* method, GVariant* parameters,
               const GVariantType* replyType, GioWait::Clock::time_point deadline) {
  GAsyncResult* result = wait.run(
      [&](GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, service, objectPath, service, method, parameters, replyType,
                               G_DBUS_CALL_FLAGS_NONE, remainingMilliseconds(deadline),
                               wait.cancellable(), done, data);
      },
      deadline);
  if (!result) return nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
  g_object_unref(result);
  return reply;
}

// Whether the service renders markup in the body, which must then be escaped.
bool showsBodyMarkup(GioWait& wait, GDBusConnection* bus, GioWait::Clock::time_point deadline) {
  GVariant* reply = call(wait, bus, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), deadline);
  if (!reply) return false;
  bool markup = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability))
    if (std::string_view(capability) == "body-markup") markup = true;
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

}  // namespace

bool notifyDesktop(std::string_view summary, std::string_view body, int timeoutMilliseconds) {
  const auto deadline =
      GioWait::Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMilliseconds));
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return false;
  // A connection of its own, closed again: the shared one would outlive the call and
  // could wait on a bus that does not answer without any bound.
  GioWait wait;
  GAsyncResult* connecting = wait.run(
      [&](GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, wait.cancellable(), done, data);
      },
      deadline);
  g_free(address);
  if (!connecting) return false;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(connecting, nullptr);
  g_object_unref(connecting);
  if (!bus) return false;

  std::string bodyText = validText(body);
  if (showsBodyMarkup(wait, bus, deadline)) {
    gchar* escaped = g_markup_escape_text(bodyText.c_str(), -1);
    bodyText = escaped;
    g_free(escaped);
  }
  const std::string summaryText = validText(summary);
  const char* const noActions[] = {nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.orvane.app"));
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  GVariant* reply =
      call(wait, bus, "Notify",
           g_variant_new("(susss^as@a{sv}i)", "Orvane", 0u, "dialog-warning", summaryText.c_str(),
                         bodyText.c_str(), noActions, g_variant_builder_end(&hints), -1),
           G_VARIANT_TYPE("(u)"), deadline);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace orvane::linux_platform
