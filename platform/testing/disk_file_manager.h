// DiskFileManager: a FileManager over the real disk for tests that work on a small
// tree of real folders and files. Flags come from lstat, as a URL's resource values
// describe the item itself rather than what a final symbolic link points to; a
// package is a directory whose extension, in any letter case, is a bundle extension.
// The volume list is whatever the test sets. Safe to use from several threads.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_manager.h"

namespace orvane::testing {

class DiskFileManager : public FileManager {
 public:
  std::optional<std::vector<URL>> mountedVolumeURLs(const std::optional<std::vector<std::string>>&,
                                                    unsigned) override {
    std::lock_guard lock(mutex_);
    return volumes_;
  }

  std::optional<URLResourceFlags> directoryAndPackageFlags(const URL& url) override {
    {
      std::lock_guard lock(mutex_);
      flagReads_.push_back(url);
    }
    if (!url.isFileURL()) return std::nullopt;
    struct stat status {};
    if (::lstat(url.path().c_str(), &status) != 0) return std::nullopt;
    const bool isDirectory = S_ISDIR(status.st_mode);
    return URLResourceFlags{isDirectory, isDirectory && isBundleExtension(url.pathExtension())};
  }

  bool fileExists(const std::string& path, bool& isDirectory) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    isDirectory = S_ISDIR(status.st_mode);
    return true;
  }

  void setVolumes(std::optional<std::vector<URL>> volumes) {
    std::lock_guard lock(mutex_);
    volumes_ = std::move(volumes);
  }
  // Every URL whose flags were asked for, in order.
  std::vector<URL> flagReads() const {
    std::lock_guard lock(mutex_);
    return flagReads_;
  }
  void clearFlagReads() {
    std::lock_guard lock(mutex_);
    flagReads_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<URL>> volumes_ = std::vector<URL>{};
  std::vector<URL> flagReads_;
};

}  // namespace orvane::testing
