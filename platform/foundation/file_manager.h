// FileManager: plays NSFileManager (mounted volumes, resource values of a URL,
// existence of a file) for the system's code. Nothing here throws.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url.h"

namespace orvane {

// Folder extensions that make a directory a package (NSURLIsPackageKey), compared in
// any letter case.
inline constexpr std::array<std::string_view, 10> bundleExtensions = {
    "app",  "appex", "bundle",      "framework",  "plugin",
    "kext", "xpc",   "qlgenerator", "mdimporter", "prefpane"};

// True when extension, in any letter case, is one of bundleExtensions.
bool isBundleExtension(std::string_view extension);

// NSVolumeEnumerationSkipHiddenVolumes.
inline constexpr unsigned volumeEnumerationSkipHiddenVolumes = 2;

// The values of NSURLIsDirectoryKey and NSURLIsPackageKey from one request; either
// may be absent.
struct URLResourceFlags {
  std::optional<bool> isDirectory;
  std::optional<bool> isPackage;
  friend bool operator==(const URLResourceFlags&, const URLResourceFlags&) = default;
};

class FileManager {
 public:
  virtual ~FileManager() = default;

  // The mounted volumes as directory file URLs ("mountedVolumeURLsIncludingResource
  // ValuesForKeys:options:"); none when the list cannot be had.
  virtual std::optional<std::vector<URL>> mountedVolumeURLs(
      const std::optional<std::vector<std::string>>& propertyKeys, unsigned options) = 0;

  // Reads the directory and package flags of a file URL in one request; none when
  // the read fails (for example, nothing exists there).
  virtual std::optional<URLResourceFlags> directoryAndPackageFlags(const URL& url) = 0;

  // "fileExistsAtPath:isDirectory:": true when something exists at path, following a
  // final symbolic link; isDirectory is set to whether it is a directory.
  virtual bool fileExists(const std::string& path, bool& isDirectory) = 0;

  // The process's file manager ("defaultManager"). Defined by the platform
  // implementation that the program links.
  static FileManager& defaultManager();
};

}  // namespace orvane
