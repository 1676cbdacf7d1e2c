/*
 * Answers the portable file manager's questions from the live system: each call reads the mount
 * list or runs stat again, so nothing is cached and answers can change between calls.
 */
#include "platform/linux/linux_file_manager.h"

#include <gio/gunixmounts.h>
#include <sys/stat.h>

namespace orvane {

FileManager& FileManager::defaultManager() {
  // Built on the first call, which C++ makes thread-safe, and shared by later callers.
  static linux_platform::LinuxFileManager manager;
  return manager;
}

}  // namespace orvane

namespace orvane::linux_platform {

std::vector<std::string> unixMountPaths(bool displayedOnly) {
  std::vector<std::string> paths;
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* node = mounts; node; node = node->next) {
    auto* mount = static_cast<GUnixMountEntry*>(node->data);
    if (displayedOnly && !g_unix_mount_guess_should_display(mount)) continue;
    // The path belongs to the mount entry, so it is copied before the list is freed.
    if (const char* path = g_unix_mount_get_mount_path(mount)) paths.emplace_back(path);
  }
  g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
  return paths;
}

std::optional<std::vector<URL>> LinuxFileManager::mountedVolumeURLs(
    const std::optional<std::vector<std::string>>&, unsigned options) {
  const bool skipHidden = (options & volumeEnumerationSkipHiddenVolumes) != 0;
  std::vector<URL> volumes;
  for (const std::string& path : unixMountPaths(skipHidden)) {
    // A path that gives no URL is skipped; the result may be empty but is never nullopt.
    if (auto url = URL::fileURL(path, true)) volumes.push_back(std::move(*url));
  }
  return volumes;
}

std::optional<URLResourceFlags> LinuxFileManager::directoryAndPackageFlags(const URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  const std::string path = url.path();
  // stat stops at a NUL: "/tmp\0x" would be answered as "/tmp".
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  const bool isDirectory = S_ISDIR(status.st_mode);
  // A plain file with a bundle extension is not a package.
  return URLResourceFlags{isDirectory, isDirectory && isBundleExtension(url.pathExtension())};
}

bool LinuxFileManager::fileExists(const std::string& path, bool& isDirectory) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  // Written only on success; after false the caller's value is unchanged.
  isDirectory = S_ISDIR(status.st_mode);
  return true;
}

}  // namespace orvane::linux_platform
