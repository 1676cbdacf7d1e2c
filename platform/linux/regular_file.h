// Reading files that another program may have put in place: only a regular file is
// read, opened without blocking (a FIFO or a device never stalls the reader), checked
// with fstat after it is opened, bounded in size and, where asked, owned by the user.
//
// Every reader of the Linux platform (the preference files, bundles' Info.plist, an
// extension's module) opens its files through here. Nothing throws; every refusal
// names what was found at the path, in a fragment that follows the path ("is a FIFO").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::linux_platform {

// The calls a reader makes, one virtual function each, so that a test can make any of
// them fail. The defaults make the real calls: each returns what the call returns and
// sets errno.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual int fstat(int fd, struct stat* status);
  virtual int close(int fd);

  // The real calls, shared by every reader that is given no seam of its own.
  static FileCalls& real();
};

// Why a file was not read.
struct FileProblem {
  enum class Kind {
    missing,       // nothing at the path (or a folder on the way is missing)
    notRegular,    // a directory, FIFO, device, socket or (not followed) symbolic link
    tooLarge,      // larger than the reader's bound
    foreignOwner,  // belongs to a user the reader does not trust
    unreadable,    // the open or a read failed
  };
  Kind kind;
  // What was found, to follow the path: "is a FIFO", "is larger than 1 MiB",
  // "belongs to another user (uid 65534, nobody)", "cannot be read: Permission denied".
  std::string what;
};

// Whose files a reader accepts.
enum class FileOwner { anyone, user, userOrRoot };

struct FileReadOptions {
  // False opens with O_NOFOLLOW: a symbolic link at the path itself is refused.
  bool followLinks = true;
  FileOwner owner = FileOwner::anyone;
};

// A regular file open for reading, with its status as fstat saw it when opened.
// Closes its descriptor when it goes out of scope.
class RegularFile {
 public:
  RegularFile(FileCalls& calls, int fd, const struct stat& status)
      : calls_(&calls), fd_(fd), status_(status) {}
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }

 private:
  FileCalls* calls_;
  int fd_;
  struct stat status_;
};

// Opens path with O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY (and O_NOFOLLOW unless
// links are followed) and checks that it is a regular file of at most maxBytes whose
// owner the options accept.
std::variant<RegularFile, FileProblem> openRegularFile(const std::string& path,
                                                       std::size_t maxBytes,
                                                       const FileReadOptions& options = {},
                                                       FileCalls& calls = FileCalls::real());

// The whole content of the regular file at path, as openRegularFile checks it; a file
// that grows past maxBytes while it is read is refused as too large. openedStatus, when
// given, receives the file's status as fstat saw it when the file was opened.
std::variant<std::vector<std::uint8_t>, FileProblem> readRegularFile(
    const std::string& path, std::size_t maxBytes, const FileReadOptions& options = {},
    FileCalls& calls = FileCalls::real(), struct stat* openedStatus = nullptr);

// "16 bytes", "64 KiB", "1 MiB": a size as a person reads it.
std::string sizeText(std::size_t bytes);

// The login name of the account with that uid, or nothing when it has none.
std::optional<std::string> accountName(uid_t user);

// "belongs to another user (uid 65534, nobody)", or with only the uid when the user
// has no name.
std::string foreignOwnerText(uid_t owner);

// "0700": the permission bits of st_mode, in octal as chmod takes them.
std::string modeText(mode_t mode);

// "is a directory", "is a FIFO", "is a device", "is a socket", "is a symbolic link",
// or "is not a regular file" for the type bits of st_mode.
std::string fileTypeText(mode_t mode);

}  // namespace orvane::linux_platform
