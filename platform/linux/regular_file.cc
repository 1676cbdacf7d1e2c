/*
 * Opens a path, judges what was opened by its descriptor, and reads it to the end within a byte
 * bound. openRegularFile checks type, owner and size in that order and returns a RegularFile that
 * owns the descriptor; readRegularFile builds on it and applies the bound again as bytes arrive.
 * The FileCalls passed in has to outlive the RegularFile, which closes its descriptor through it.
 * Refusals are returned as a FileProblem, worded by the small text functions.
 */
#include "platform/linux/regular_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvane::linux_platform {

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
int FileCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int FileCalls::close(int fd) { return ::close(fd); }

FileCalls& FileCalls::real() {
  // The object holds no state, so one instance can serve all callers; a static local is
  // initialised once even when threads race here.
  static FileCalls calls;
  return calls;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed through its own FileCalls, so this must come before calls_ is
    // replaced.
    if (fd_ >= 0) calls_->close(fd_);
    calls_ = other.calls_;
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) calls_->close(fd_);
}

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kib = 1024;
  constexpr std::size_t mib = kib * 1024;
  // Only exact multiples get a larger unit: 65536 gives "64 KiB", but 1536 stays "1536 bytes".
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::string> accountName(uid_t user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // A uid without an account gives 0 with a null result. An entry too large for the buffer gives
  // an error, which also ends as no name. pw_name points into buffer, so the name is copied out.
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_name && result->pw_name[0] != '\0') {
    return std::string(result->pw_name);
  }
  return std::nullopt;
}

std::string foreignOwnerText(uid_t owner) {
  std::string text = "belongs to another user (uid " + std::to_string(owner);
  if (const std::optional<std::string> name = accountName(owner)) {
    text += ", ";
    text += *name;
  }
  return text + ")";
}

std::string modeText(mode_t mode) {
  char text[8];
  // The mask drops the type bits and leaves at most four octal digits, which fit the array:
  // 0100644 gives "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string fileTypeText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is not a regular file";
}

namespace {

FileProblem tooLarge(std::size_t maxBytes) {
  return {FileProblem::Kind::tooLarge, "is larger than " + sizeText(maxBytes)};
}

FileProblem unreadable(int error) {
  return {FileProblem::Kind::unreadable, std::string("cannot be read: ") + std::strerror(error)};
}

}  // namespace

std::variant<RegularFile, FileProblem> openRegularFile(const std::string& path,
                                                       std::size_t maxBytes,
                                                       const FileReadOptions& options,
                                                       FileCalls& calls) {
  using Kind = FileProblem::Kind;
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait; the type
  // is checked on the open descriptor, so nothing can be swapped in between.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (options.followLinks ? 0 : O_NOFOLLOW);
  int fd = -1;
  do {
    fd = calls.open(path.c_str(), flags, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because the stat or lstat below may overwrite errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return FileProblem{Kind::missing, "does not exist"};
    // A symbolic link refused by O_NOFOLLOW, a socket (which cannot be opened), a
    // device on a file system mounted without devices: named by what they are.
    struct stat status {};
    // This lookup only words the refusal. lstat describes the refused link itself, where stat
    // would describe its target. When it finds a regular file, the error of the open is reported
    // instead.
    const int found =
        options.followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (found == 0 && !S_ISREG(status.st_mode)) {
      return FileProblem{Kind::notRegular, fileTypeText(status.st_mode)};
    }
    return unreadable(error);
  }
  struct stat status {};
  if (calls.fstat(fd, &status) != 0) {
    const int error = errno;
    // No RegularFile owns fd yet, so it is closed by hand, after errno is saved.
    calls.close(fd);
    return unreadable(error);
  }
  // From here on the destructor closes fd on each refusal below.
  RegularFile file(calls, fd, status);
  if (!S_ISREG(status.st_mode)) return FileProblem{Kind::notRegular, fileTypeText(status.st_mode)};
  const uid_t user = ::geteuid();
  // For user 1000, a file of uid 0 passes with anyone or userOrRoot and is refused with user; the
  // user's own file passes with all three.
  const bool ownerAccepted = options.owner == FileOwner::anyone || status.st_uid == user ||
                             (options.owner == FileOwner::userOrRoot && status.st_uid == 0);
  if (!ownerAccepted) return FileProblem{Kind::foreignOwner, foreignOwnerText(status.st_uid)};
  // A file of exactly maxBytes is accepted.
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    return tooLarge(maxBytes);
  }
  return file;
}

std::variant<std::vector<std::uint8_t>, FileProblem> readRegularFile(const std::string& path,
                                                                     std::size_t maxBytes,
                                                                     const FileReadOptions& options,
                                                                     FileCalls& calls,
                                                                     struct stat* openedStatus) {
  auto opened = openRegularFile(path, maxBytes, options, calls);
  if (auto* problem = std::get_if<FileProblem>(&opened)) return std::move(*problem);
  // Refers into opened, which keeps the descriptor open until this function returns.
  const RegularFile& file = std::get<RegularFile>(opened);
  if (openedStatus) *openedStatus = file.status();
  // One byte more than the file's size, so that the read that finds the end needs no
  // larger buffer; a file that grows meanwhile is read on up to the bound.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.status().st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) {
      if (size > maxBytes) return tooLarge(maxBytes);
      // The buffer doubles, but stops one byte past the bound. With maxBytes 100 and a file first
      // seen as 10 bytes it grows 11, 22, 44, 88, 101; filling all 101 proves the file too large.
      bytes.resize(std::min(2 * bytes.size(), maxBytes + 1));
    }
    const ssize_t count = calls.read(file.fd(), bytes.data() + size, bytes.size() - size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    // The end is where read returns 0, not at st_size, so a file that has shrunk, or that reports
    // size 0 yet has content, gives the bytes actually read.
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  if (size > maxBytes) return tooLarge(maxBytes);
  // Cuts off the unused tail, at least the one spare byte.
  bytes.resize(size);
  return bytes;
}

}  // namespace orvane::linux_platform
