/*
 * Computes the app's paths from the running executable, GLib's data folder and the current folder,
 * without creating anything on disk.
 */
#include "app/app_paths.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/linux/file_preferences.h"

namespace orvane::app {

std::optional<std::filesystem::path> ownExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> bundledExtension() {
  const auto executable = ownExecutable();
  if (!executable) return std::nullopt;
  // For example, /opt/Orvane.app/Contents/MacOS/orvane gives
  // /opt/Orvane.app/Contents/PlugIns/OrvaneFinderSync.appex.
  return (executable->parent_path() / ".." / "PlugIns" / "OrvaneFinderSync.appex")
      .lexically_normal();
}

std::filesystem::path preferenceFile(std::string_view domain) {
  return FilePreferences::userFolder() / (std::string(domain) + ".plist");
}

std::filesystem::path wrapperBundlesFolder() {
  return std::filesystem::path(g_get_user_data_dir()) / "orvane" / "Applications";
}

std::filesystem::path currentFolder() {
  // The shell keeps the folder as the person reached it in $PWD; it counts only while
  // it still names this very folder, which a program started elsewhere may not.
  const char* named = std::getenv("PWD");
  struct stat there {};
  struct stat here {};
  if (named && named[0] == '/' && ::stat(named, &there) == 0 && ::stat(".", &here) == 0 &&
      there.st_dev == here.st_dev && there.st_ino == here.st_ino)
    return named;
  std::error_code error;
  auto real = std::filesystem::current_path(error);
  // The real path can be unavailable, for instance when the folder has been deleted; the root then
  // keeps the result absolute.
  return error ? std::filesystem::path("/") : real;
}

std::filesystem::path absolutePath(const std::filesystem::path& path) {
  const std::filesystem::path absolute = path.is_absolute() ? path : currentFolder() / path;
  auto normal = absolute.lexically_normal();
  // Normalising can leave a slash at the end: "/a/b/.." becomes "/a/". It is stripped so that
  // equal folders compare equal as text, and the size check keeps "/" itself.
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace orvane::app
