#include "app/app_paths.h"

#include <glib.h>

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
  return (executable->parent_path() / ".." / "PlugIns" / "OrvaneFinderSync.appex")
      .lexically_normal();
}

std::filesystem::path preferenceFile(std::string_view domain) {
  return FilePreferences::userFolder() / (std::string(domain) + ".plist");
}

std::filesystem::path wrapperBundlesFolder() {
  return std::filesystem::path(g_get_user_data_dir()) / "orvane" / "Applications";
}

std::filesystem::path absolutePath(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  auto normal = absolute.lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace orvane::app
