// LinuxFileManager: the file manager service on Linux. Volumes are the GIO unix mounts;
// the directory and package flags come from stat. Stateless and safe across threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_manager.h"

namespace orvane::linux_platform {

// The mount points of the system's unix mounts, in the order the mount table lists
// them. With displayedOnly, only those a file manager would show the user
// (g_unix_mount_guess_should_display: removable media, mounts in the home folder,
// never "/" or system mounts).
std::vector<std::string> unixMountPaths(bool displayedOnly);

class LinuxFileManager : public FileManager {
 public:
  // The mount points as directory file URLs; with volumeEnumerationSkipHiddenVolumes
  // only the displayed ones. Property keys are not used.
  std::optional<std::vector<URL>> mountedVolumeURLs(
      const std::optional<std::vector<std::string>>& propertyKeys, unsigned options) override;
  // From stat, which follows a final symbolic link, so that a link to a folder counts
  // as the folder. None for a URL that is not a file URL or when stat fails.
  std::optional<URLResourceFlags> directoryAndPackageFlags(const URL& url) override;
  bool fileExists(const std::string& path, bool& isDirectory) override;
};

}  // namespace orvane::linux_platform
