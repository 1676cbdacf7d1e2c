// FilePreferences: the Linux preference service, one property-list file per domain in
// a folder of the user's (by default "$XDG_CONFIG_HOME/orvane/preferences/").
//
// A domain's file is "<domain>.plist", written in binary and read in any property-list
// format. Each instance keeps its own view of a domain, read from disk on first use
// and again on every `synchronize`. Writes are merged into what is on disk under an
// advisory lock (flock on ".lock" in the folder) and replace the file atomically
// (temporary file, fsync, rename, fsync of the folder), so a reader in another process
// always sees the old file or the new one. Files are 0600 and created folders 0700.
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

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/preferences/preferences.h"

namespace orvane {

class FilePreferences : public Preferences {
 public:
  // The system calls the store makes, one virtual function each, so that a test can
  // make any of them fail (ENOSPC from write, EACCES from open, EINTR anywhere). The
  // defaults make the real calls: each returns what the call returns and sets errno.
  class SystemCalls {
   public:
    virtual ~SystemCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* buffer, std::size_t size);
    virtual int fstat(int fd, struct stat* status);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int flock(int fd, int operation);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int mkdir(const char* path, mode_t mode);

    // The real calls, shared by every instance that is given no seam of its own.
    static SystemCalls& real();
  };

  // "<domain>.plist" must fit a file name of 255 bytes.
  static constexpr std::size_t maximumDomainLength = 255 - 6;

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
  // Without pending changes: reloads the view; false only when the file exists but
  // cannot be read. With pending changes: writes them and reloads; false when a write
  // to a read-only domain was refused, the file on disk exists but cannot be read (it
  // is never replaced then), or encoding, writing or renaming failed (the old file
  // stays whole). On failure the pending changes are dropped and the view shows what
  // is stored. A failed fsync of the folder after the rename is reported as false,
  // though the new file is then already in place. A garbage file reads as an empty
  // domain and is replaced by the first successful write.
  bool synchronize(std::string_view domain) override;

  // "$XDG_CONFIG_HOME/orvane/preferences" when XDG_CONFIG_HOME is an absolute path,
  // else "~/.config/orvane/preferences"; empty when no home folder is known.
  static std::filesystem::path userFolder();
  // True when name may be used as a domain (see the refusals above).
  static bool isValidDomain(std::string_view name);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Domain {
    bool loaded = false;
    plist::Dictionary stored;
    // Keys this view changed since the last synchronisation; none removes the key.
    std::map<std::string, std::optional<plist::Value>, std::less<>> pending;
    bool writeRefused = false;
  };

  enum class ReadResult { ok, missing, failed };

  // The domain's entry; domainLocked also reads it from disk on first use.
  Domain& entryLocked(std::string_view domain);
  Domain& domainLocked(std::string_view domain);
  // Replaces the view with what is on disk; false when the file cannot be read.
  bool reloadLocked(Domain& state, std::string_view domain);
  ReadResult readDomainFile(std::string_view domain, plist::Dictionary& into);
  bool writeLocked(Domain& state, std::string_view domain);
  bool makeFolder();
  bool writeFile(const std::string& temporary, const plist::Data& bytes);
  bool syncFolder();

  std::filesystem::path folder_;
  std::set<std::string, std::less<>> readOnlyDomains_;
  SystemCalls& calls_;
  std::mutex mutex_;
  std::map<std::string, Domain, std::less<>> domains_;
};

}  // namespace orvane
