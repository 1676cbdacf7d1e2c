/*
 * Turns file status into a comparable stamp; the path overload calls stat and hands its result to
 * the other.
 */
#include "platform/linux/file_stamp.h"

namespace orvane::linux_platform {

FileStamp FileStamp::of(const std::string& path) {
  struct stat status {};
  // Any failure, not only a missing file, gives the default stamp.
  if (::stat(path.c_str(), &status) != 0) return {};
  return of(status);
}

FileStamp FileStamp::of(const struct stat& status) {
  return {true,
          static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

}  // namespace orvane::linux_platform
