// FileStamp: what one file looked like (device, inode, size, modification time) when an
// answer was made from it, so that the answer can be given again while it looks the same.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace orvane::linux_platform {

struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  // The stamp of what stat finds at path (through symbolic links); "missing" when
  // nothing is there.
  static FileStamp of(const std::string& path);
  static FileStamp of(const struct stat& status);
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace orvane::linux_platform
