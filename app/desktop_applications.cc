/*
 * Looks up installed applications by desktop entry ID and launches them, or a URI's default
 * application, through GIO. Lookups and launches by ID go through desktopAppInfo, which normalises
 * the ID and refuses unsuitable ones. Both launches start an asynchronous GIO call, block in
 * GioWait until it completes or launchTimeout passes, and turn the outcome into a Status. GIO
 * objects and errors obtained on the way are released here.
 */
#include "app/desktop_applications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/linux/gio_wait.h"

namespace orvane::app {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct ObjectUnref {
  // unique_ptr calls its deleter only for a non-null pointer, so a failed lookup never reaches
  // g_object_unref.
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The error's message, freeing the error.
std::string takeMessage(GError* error) {
  // A null error, or one without a message, still gives a usable text.
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

std::string unconfirmed(const std::string& what) {
  return what + " did not confirm within " + std::to_string(launchTimeout.count()) +
         " seconds that it started; it may still open. If it does not, start it once from "
         "the desktop to see why";
}

GObjectPtr<GDesktopAppInfo> desktopAppInfo(std::string_view id) {
  // The suffix is stripped and added again, so "org.gnome.TextEditor" and
  // "org.gnome.TextEditor.desktop" both give the latter. The result is never empty, which front()
  // below needs, and an empty ID becomes ".desktop", which the leading-dot check refuses.
  const std::string fileId = desktopIdentifier(id) + std::string(desktopSuffix);
  // A desktop entry ID never holds a "/"; refusing one keeps the lookup inside the
  // application folders.
  if (fileId.find('/') != std::string::npos || fileId.front() == '.') return nullptr;
  // The smart pointer takes over the new reference. GIO gives null when the entry does not exist
  // or its program is missing, and callers treat that as not found.
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(fileId.c_str()));
}

}  // namespace

// The suffix goes only when something precedes it, so a bare ".desktop" stays whole and the result
// is not emptied.
std::string desktopIdentifier(std::string_view id) {
  if (id.size() > desktopSuffix.size() && id.ends_with(desktopSuffix))
    id.remove_suffix(desktopSuffix.size());
  return std::string(id);
}

std::optional<DesktopApplication> findDesktopApplication(std::string_view id) {
  if (id.empty()) return std::nullopt;
  auto info = desktopAppInfo(id);
  if (!info) return std::nullopt;
  GAppInfo* app = G_APP_INFO(info.get());
  DesktopApplication result;
  result.identifier = desktopIdentifier(id);
  result.desktopFileId = result.identifier + std::string(desktopSuffix);
  // GIO may give null for these texts, which must not be assigned to a std::string; the field then
  // stays empty.
  if (const char* name = g_app_info_get_name(app)) result.name = name;
  if (const char* executable = g_app_info_get_executable(app)) result.executable = executable;
  return result;
}

std::optional<std::string> desktopApplicationIcon(std::string_view id) {
  auto info = desktopAppInfo(id);
  // The icon is borrowed from info, so it is not released here and is valid only while info lives.
  GIcon* icon = info ? g_app_info_get_icon(G_APP_INFO(info.get())) : nullptr;
  if (!icon) return std::nullopt;
  // The text is newly allocated and needs g_free; it is null for an icon that has no textual form.
  const std::unique_ptr<char, decltype(&g_free)> text(g_icon_to_string(icon), &g_free);
  if (!text) return std::nullopt;
  return std::string(text.get());
}

Status launchDesktopApplication(std::string_view id) {
  auto info = desktopAppInfo(id);
  if (!info)
    return Status::failure("no installed application has the desktop entry ID \"" +
                           desktopIdentifier(id) +
                           "\" (or its program is missing); check `orvane favorites list`");
  GAppInfo* app = G_APP_INFO(info.get());
  const char* shownName = g_app_info_get_name(app);
  const std::string name =
      std::string(shownName ? shownName : "") + " (" + desktopIdentifier(id) + ")";
  linux_platform::GioWait wait;
  GAsyncResult* result = wait.run(
      [&](GAsyncReadyCallback done, gpointer data) {
        g_app_info_launch_uris_async(app, nullptr, nullptr, wait.cancellable(), done, data);
      },
      linux_platform::GioWait::Clock::now() + launchTimeout);
  // No result means that the launch did not complete in time, which is reported as unconfirmed
  // rather than failed, since the application may still appear.
  if (!result) return Status::failure(unconfirmed(name));
  GError* error = nullptr;
  const bool launched = g_app_info_launch_uris_finish(app, result, &error);
  // The result is released only after the finish call, which reads the outcome from it.
  g_object_unref(result);
  if (!launched) return Status::failure("could not start " + name + ": " + takeMessage(error));
  return Status::success();
}

Status openWithDefaultApplication(const std::string& uri) {
  linux_platform::GioWait wait;
  GAsyncResult* result = wait.run(
      [&](GAsyncReadyCallback done, gpointer data) {
        g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, wait.cancellable(), done,
                                                data);
      },
      linux_platform::GioWait::Clock::now() + launchTimeout);
  // The same three outcomes as in launchDesktopApplication: no answer in time, a GIO error, or
  // success.
  if (!result) return Status::failure(unconfirmed("the file manager"));
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri_finish(result, &error);
  g_object_unref(result);
  if (!opened)
    return Status::failure("no application could open the folder: " + takeMessage(error) +
                           "; set a default file manager for folders (inode/directory)");
  return Status::success();
}

}  // namespace orvane::app
