// FakeFileManager: an in-memory FileManager for tests. A test sets the mounted
// volumes (or no list at all), the directory and package flags of each URL (a URL
// without flags fails to read), and what exists at each path; the double records
// what it was asked. Safe to use from several threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_manager.h"

namespace orvane::testing {

class FakeFileManager : public FileManager {
 public:
  struct VolumeRequest {
    std::optional<std::vector<std::string>> propertyKeys;
    unsigned options;
  };

  std::optional<std::vector<URL>> mountedVolumeURLs(
      const std::optional<std::vector<std::string>>& propertyKeys, unsigned options) override {
    std::lock_guard lock(mutex_);
    volumeRequests_.push_back({propertyKeys, options});
    return volumes_;
  }

  std::optional<URLResourceFlags> directoryAndPackageFlags(const URL& url) override {
    std::lock_guard lock(mutex_);
    flagReads_.push_back(url);
    auto it = flags_.find(url.absoluteString());
    if (it == flags_.end()) return std::nullopt;
    return it->second;
  }

  bool fileExists(const std::string& path, bool& isDirectory) override {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return false;
    isDirectory = it->second;
    return true;
  }

  // Test controls.
  // The volume list to report; none makes the file manager give no list.
  void setVolumes(std::optional<std::vector<URL>> volumes) {
    std::lock_guard lock(mutex_);
    volumes_ = std::move(volumes);
  }
  // The flags read for url (matched by its absolute string); none makes the read fail.
  void setFlags(const URL& url, std::optional<URLResourceFlags> flags) {
    std::lock_guard lock(mutex_);
    if (flags) {
      flags_.insert_or_assign(url.absoluteString(), *flags);
    } else {
      flags_.erase(url.absoluteString());
    }
  }
  void setFile(std::string path, bool isDirectory) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(std::move(path), isDirectory);
  }

  std::vector<VolumeRequest> volumeRequests() const {
    std::lock_guard lock(mutex_);
    return volumeRequests_;
  }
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
  std::map<std::string, URLResourceFlags> flags_;
  std::map<std::string, bool> files_;
  std::vector<VolumeRequest> volumeRequests_;
  std::vector<URL> flagReads_;
};

}  // namespace orvane::testing
