// FilePreferences: the Linux preference service, one property-list file per domain in
// a folder of the user's (by default "$XDG_CONFIG_HOME/orvane/preferences/").
//
// A domain's file is "<domain>.plist", written in binary and read in any property-list
// format. Each instance keeps its own view of a domain, read from disk on first use
// and brought up to date by every `synchronize`. As the system's preference daemon
// does, the view keeps the identity of the file it decoded (device, inode, size,
// modification and change times in nanoseconds): a synchronisation checks it with one
// fstatat and reads and decodes only a file that changed. A file changed within
// `settlingTime` of its read is read again by the next synchronisation, since a
// rewrite in the same tick of the file system's clock could keep every field. Writes are merged
// into what is on disk under an advisory lock (flock on ".lock" in the folder) and replace the file
// atomically (a temporary file created afresh under a unique name, fsync, rename, fsync of the
// folder), so a reader in another process always sees the old file or the new one.
// Files are 0600 and created folders 0700.
//
// Trust: as OpenSSH's StrictModes does for ~/.ssh, the folder is used only when it is
// a folder of the user's that neither its group nor others may write, and a domain's
// file is read only when it is a regular file of the user's (never through a symbolic
// link, never blocking on a FIFO or device) of at most `maximumFileSize`. Otherwise
// nothing is read from or written to it, and `problem` says what was found.
//
// Damage: a domain's file that exists but cannot be read, is not a property list or
// does not hold a dictionary reads as an empty domain with a problem, and no write
// replaces it: only `moveAside` makes room for a fresh file, keeping the old one.
//
// Refusals: a domain name that is empty, longer than `maximumDomainLength`, starts
// with "." or holds anything but ASCII letters, digits, "." "-" "_" reads as empty,
// ignores writes and fails to synchronise; no path is formed from it. A read-only
// domain (the sandbox's read-only entitlement) reads normally and ignores writes; the
// next `synchronize` reloads it and returns false to report the refused write.
//
// Thread-safe: one mutex guards every view of the instance.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/linux/regular_file.h"
#include "platform/preferences/preferences.h"

namespace orvane {

class FilePreferences : public Preferences {
 public:
  // The system calls the store makes, one virtual function each, so that a test can
  // make any of them fail (ENOSPC from write, EACCES from open, EINTR anywhere). The
  // defaults make the real calls: each returns what the call returns and sets errno.
  // open, read, fstat and close come from the readers' FileCalls.
  class SystemCalls : public linux_platform::FileCalls {
   public:
    virtual ssize_t write(int fd, const void* buffer, std::size_t size);
    virtual int stat(const char* path, struct stat* status);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int flock(int fd, int operation);
    virtual int rename(const char* from, const char* to);
    // Renames unless something is at `to` already (EEXIST then).
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int mkdir(const char* path, mode_t mode);
    virtual int fstatat(int folder, const char* path, struct stat* status, int flags);
    // The time of the real-time clock (CLOCK_REALTIME), which file times are taken from.
    virtual struct timespec now();

    // The real calls, shared by every instance that is given no seam of its own.
    static SystemCalls& real();
  };

  // "<domain>.plist" must fit a file name of 255 bytes.
  static constexpr std::size_t maximumDomainLength = 255 - 6;
  // A domain holds a few small values: the shared configuration with its 16 favourites
  // encodes to about 2 KB. 1 MiB leaves room for any real domain, while a damaged or
  // planted file can make a reader allocate and decode no more than that.
  static constexpr std::size_t maximumFileSize = std::size_t{1024} * 1024;
  // How long after its last change a file's identity is trusted to reveal the next
  // change: longer than the coarsest timestamps of the file systems a home folder sits
  // on (2 s on FAT).
  static constexpr std::chrono::nanoseconds settlingTime = std::chrono::seconds(3);

  // The current user's folder, read-write.
  FilePreferences();
  // The given folder; writes to readOnlyDomains are refused. calls must outlive the
  // instance.
  explicit FilePreferences(std::filesystem::path folder,
                           std::set<std::string, std::less<>> readOnlyDomains = {},
                           SystemCalls& calls = SystemCalls::real());

  std::optional<plist::Value> copyValue(std::string_view key, std::string_view domain) override;
  void setValue(std::string_view key, std::optional<plist::Value> value,
                std::string_view domain) override;
  // Without pending changes: reloads the view; false only when something is stored
  // but cannot be used (see `problem`). With pending changes: writes them and reloads;
  // false when a write to a read-only domain was refused, the folder cannot be trusted,
  // the file on disk exists but cannot be used (it is never replaced then), or
  // encoding, writing or renaming failed (the old file stays whole). On failure the
  // pending changes are dropped and the view shows what is stored. A failed fsync of
  // the folder after the rename is reported as false, though the new file is then
  // already in place.
  bool synchronize(std::string_view domain) override;
  std::vector<std::string> copyKeyList(std::string_view domain) override;
  std::optional<Problem> problem(std::string_view domain) override;

  // Moves the domain's file (whatever is at its path) aside to
  // "<domain>.plist.damaged-<UTC time of now, 20261218T190000Z>", adding "-2", "-3", …
  // when that name is taken, so that nothing is overwritten; the domain then reads as
  // empty and the next write starts a fresh file. Gives the new path, or why the file
  // could not be moved (nothing is stored, the folder cannot be trusted, the rename
  // failed).
  std::variant<std::filesystem::path, std::string> moveAside(
      std::string_view domain,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // "$XDG_CONFIG_HOME/orvane/preferences" when XDG_CONFIG_HOME is an absolute path,
  // else "~/.config/orvane/preferences"; empty when no home folder is known.
  static std::filesystem::path userFolder();
  // True when name may be used as a domain (see the refusals above).
  static bool isValidDomain(std::string_view name);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  // What identifies the content of a domain's file: a save by rename changes the
  // inode, a rewrite in place the size or the times, a chmod or chown the change time.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // ns since the epoch
    std::int64_t changed = 0;   // ns since the epoch
    // The identity of the file whose status fstat or fstatat gave.
    static FileIdentity of(const struct stat& status);
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };

  struct Domain {
    bool loaded = false;
    plist::Dictionary stored;
    // The file that `stored` was decoded from, while it may be trusted to show a change.
    std::optional<FileIdentity> identity;
    // Keys this view changed since the last synchronisation; none removes the key.
    std::map<std::string, std::optional<plist::Value>, std::less<>> pending;
    bool writeRefused = false;
    // Why the last read found something it could not use, or the last write was
    // refused.
    std::optional<Problem> problem;
  };

  enum class FolderState { absent, trusted, unusable };

  // The domain's entry; domainLocked also reads it from disk on first use.
  Domain& entryLocked(std::string_view domain);
  Domain& domainLocked(std::string_view domain);
  // Replaces the view with what is on disk; false when something there cannot be used.
  bool reloadLocked(Domain& state, std::string_view domain);
  // True when the view of a domain read from a file of that identity is still current.
  bool unchangedLocked(const FileIdentity& identity, std::string_view domain);
  // What is stored for domain (empty when nothing is), or why it cannot be used.
  // identity, when given, receives the file's identity if it was read and may be
  // trusted to show a later change, and is reset otherwise.
  std::variant<plist::Dictionary, Problem> readDomainFile(
      std::string_view domain, std::optional<FileIdentity>* identity = nullptr);
  // Whether the folder exists and may be trusted; problem says why not.
  FolderState folderState(std::optional<Problem>& problem);
  // Makes the folder when it is absent and takes the folder's lock; the lock's
  // descriptor, or -1 with why in problem.
  int lockFolder(std::optional<Problem>& problem);
  bool writeLocked(Domain& state, std::string_view domain);
  bool makeFolder();
  void removeLeftoverTemporaryFiles();
  // Creates a fresh temporary file in the folder and writes bytes to it; its path, or
  // none after removing whatever it made.
  std::optional<std::string> writeTemporaryFile(const plist::Data& bytes);
  bool syncFolder();

  std::filesystem::path folder_;
  std::set<std::string, std::less<>> readOnlyDomains_;
  SystemCalls& calls_;
  std::mutex mutex_;
  std::map<std::string, Domain, std::less<>> domains_;
};

}  // namespace orvane
