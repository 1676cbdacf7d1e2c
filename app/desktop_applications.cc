#include "app/desktop_applications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace orvane::app {

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

GObjectPtr<GDesktopAppInfo> desktopAppInfo(std::string_view id) {
  const std::string fileId = desktopIdentifier(id) + std::string(desktopSuffix);
  // A desktop entry ID never holds a "/"; refusing one keeps the lookup inside the
  // application folders.
  if (fileId.find('/') != std::string::npos || fileId.front() == '.') return nullptr;
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(fileId.c_str()));
}

}  // namespace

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
  if (const char* name = g_app_info_get_name(app)) result.name = name;
  if (const char* executable = g_app_info_get_executable(app)) result.executable = executable;
  return result;
}

Status launchDesktopApplication(std::string_view id) {
  auto info = desktopAppInfo(id);
  if (!info)
    return Status::failure("no installed application has the desktop entry ID \"" +
                           desktopIdentifier(id) +
                           "\" (or its program is missing); check `orvane favorites list`");
  GError* error = nullptr;
  if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) {
    std::unique_ptr<GError, ErrorFree> owned(error);
    return Status::failure("could not start " + desktopIdentifier(id) + ": " +
                           (error ? error->message : "unknown error"));
  }
  return Status::success();
}

Status openWithDefaultApplication(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::unique_ptr<GError, ErrorFree> owned(error);
    return Status::failure(std::string("no application could open the folder: ") +
                           (error ? error->message : "unknown error") +
                           "; set a default file manager for folders (inode/directory)");
  }
  return Status::success();
}

}  // namespace orvane::app
