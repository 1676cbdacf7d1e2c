/*
 * Asks the session bus's file manager to show a folder and falls back to the default application
 * when no such service answers. One heap-allocated Opening travels through the chain from
 * openFolder to onBus to onShown: each step releases it into the C callback's data pointer, and
 * the next takes it back into a unique_ptr. Each path ends in a single finish, which calls done
 * and frees the Opening. The callbacks need a running main loop.
 */
#include "app/folder_opening.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "app/desktop_applications.h"

namespace orvane::app {

namespace {

constexpr const char* fileManagerName = "org.freedesktop.FileManager1";
constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";

struct Opening {
  std::string uri;
  FolderOpened done;
};

void finish(std::unique_ptr<Opening> opening, std::optional<std::string> error) {
  opening->done(std::move(error));
}

std::string messageOf(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// The launch of the desktop-actions code, which waits until the application has
// taken the folder; the window is not sensitive meanwhile.
void openWithDefaultFileManager(std::unique_ptr<Opening> opening) {
  // Blocks until the launch completes or times out, so done runs only after that wait.
  const Status status = orvane::app::openWithDefaultApplication(opening->uri);
  finish(std::move(opening),
         status.ok() ? std::nullopt : std::optional<std::string>(status.message()));
}

// No file manager on the bus: GIO's default application for folders is the way left.
bool noSuchService(GError* error) {
  // Only errors meaning that nobody offers the call lead to the fallback. Others, such as a
  // timeout, are reported, because the file manager may have received the request.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

void onShown(GObject* connection, GAsyncResult* result, gpointer data) {
  // Ownership is taken back before anything else, so every return below frees the Opening.
  std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
  if (reply) {
    g_variant_unref(reply);
    finish(std::move(opening), std::nullopt);
    return;
  }
  if (noSuchService(error)) {
    // Freed here because this branch does not go through messageOf, which frees the error on the
    // last path.
    g_error_free(error);
    openWithDefaultFileManager(std::move(opening));
    return;
  }
  finish(std::move(opening), "the file manager refused it: " + messageOf(error));
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    // Without a session bus there is no service to ask, so the error's text is dropped and the
    // default application is tried.
    g_error_free(error);
    openWithDefaultFileManager(std::move(opening));
    return;
  }
  // A null-terminated array, as "^as" requires. GVariant copies the strings, so the array may go
  // out of scope while the call is pending.
  const char* uris[] = {opening->uri.c_str(), nullptr};
  g_dbus_connection_call(bus, fileManagerName, fileManagerPath, fileManagerName, "ShowFolders",
                         g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE_UNIT,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onShown, opening.release());
  // Drops only this function's reference; the pending call keeps the connection alive until
  // onShown has run.
  g_object_unref(bus);
}

}  // namespace

void openFolder(const std::string& path, FolderOpened done) {
  auto opening = std::make_unique<Opening>();
  opening->done = std::move(done);
  GError* error = nullptr;
  // Fails for a path that is not absolute, among other cases.
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    // Reported from the main loop, as every other outcome is.
    auto message = std::make_unique<std::pair<std::unique_ptr<Opening>, std::string>>(
        std::move(opening), messageOf(error));
    // The idle callback owns the pair and frees it on its first run, so it has to return
    // G_SOURCE_REMOVE; a second run would use freed memory.
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::pair<std::unique_ptr<Opening>, std::string>> failed(
              static_cast<std::pair<std::unique_ptr<Opening>, std::string>*>(data));
          finish(std::move(failed->first), failed->second);
          return G_SOURCE_REMOVE;
        },
        message.release());
    return;
  }
  opening->uri = uri;
  g_free(uri);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, opening.release());
}

}  // namespace orvane::app
