#include "platform/linux/file_preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

namespace {

// No preference file of ours comes near this; a larger file is treated as unreadable
// (and so never replaced) rather than read into memory.
constexpr std::size_t maximumFileSize = std::size_t{16} * 1024 * 1024;

constexpr const char* lockName = ".lock";
// The lock is held across the folder, so one temporary name serves every domain, and
// a temporary file left by a killed writer is simply reused by the next one. It
// starts with "." and so can never be a domain's file.
constexpr const char* temporaryName = ".pending.tmp";

template <typename Call>
auto retryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  Descriptor(FilePreferences::SystemCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) calls_.close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result. Linux releases the descriptor even when close
  // is interrupted, so EINTR counts as closed.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return calls_.close(fd) == 0 || errno == EINTR;
  }

 private:
  FilePreferences::SystemCalls& calls_;
  int fd_;
};

bool isDomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return {};
}

// folder_ / "<domain>.plist", built in one string: it is formed on every read.
std::string domainFile(const std::filesystem::path& folder, std::string_view domain) {
  constexpr std::string_view suffix = ".plist";
  const std::string& base = folder.native();
  std::string path;
  path.reserve(base.size() + 1 + domain.size() + suffix.size());
  path += base;
  if (!path.empty() && path.back() != '/') path += '/';
  path += domain;
  path += suffix;
  return path;
}

plist::Dictionary::iterator findKey(plist::Dictionary& dictionary, std::string_view key) {
  return std::find_if(dictionary.begin(), dictionary.end(),
                      [key](const auto& entry) { return entry.first == key; });
}

}  // namespace

int FilePreferences::SystemCalls::open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t FilePreferences::SystemCalls::read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}
ssize_t FilePreferences::SystemCalls::write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}
int FilePreferences::SystemCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int FilePreferences::SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FilePreferences::SystemCalls::fsync(int fd) { return ::fsync(fd); }
int FilePreferences::SystemCalls::close(int fd) { return ::close(fd); }
int FilePreferences::SystemCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int FilePreferences::SystemCalls::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int FilePreferences::SystemCalls::unlink(const char* path) { return ::unlink(path); }
int FilePreferences::SystemCalls::mkdir(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}

FilePreferences::SystemCalls& FilePreferences::SystemCalls::real() {
  static SystemCalls calls;
  return calls;
}

FilePreferences::FilePreferences() : FilePreferences(userFolder()) {}

FilePreferences::FilePreferences(std::filesystem::path folder,
                                 std::set<std::string, std::less<>> readOnlyDomains,
                                 SystemCalls& calls)
    : folder_(std::move(folder)), readOnlyDomains_(std::move(readOnlyDomains)), calls_(calls) {}

std::filesystem::path FilePreferences::userFolder() {
  std::filesystem::path base;
  // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    base = config;
  } else if (auto home = homeFolder(); !home.empty()) {
    base = home / ".config";
  } else {
    return {};
  }
  return base / "orvane" / "preferences";
}

bool FilePreferences::isValidDomain(std::string_view name) {
  return !name.empty() && name.size() <= maximumDomainLength && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), isDomainCharacter);
}

std::optional<plist::Value> FilePreferences::copyValue(std::string_view key,
                                                       std::string_view domain) {
  if (!isValidDomain(domain)) return std::nullopt;
  std::lock_guard lock(mutex_);
  Domain& state = domainLocked(domain);
  if (auto change = state.pending.find(key); change != state.pending.end()) return change->second;
  auto entry = findKey(state.stored, key);
  if (entry == state.stored.end()) return std::nullopt;
  return entry->second;
}

void FilePreferences::setValue(std::string_view key, std::optional<plist::Value> value,
                               std::string_view domain) {
  if (!isValidDomain(domain)) return;
  std::lock_guard lock(mutex_);
  Domain& state = entryLocked(domain);
  if (readOnlyDomains_.contains(domain)) {
    state.writeRefused = true;
    return;
  }
  state.pending.insert_or_assign(std::string(key), std::move(value));
}

bool FilePreferences::synchronize(std::string_view domain) {
  if (!isValidDomain(domain)) return false;
  std::lock_guard lock(mutex_);
  Domain& state = entryLocked(domain);
  if (std::exchange(state.writeRefused, false)) {
    reloadLocked(state, domain);
    return false;
  }
  if (state.pending.empty()) return reloadLocked(state, domain);
  const bool written = writeLocked(state, domain);
  state.pending.clear();
  if (!written) reloadLocked(state, domain);
  return written;
}

FilePreferences::Domain& FilePreferences::entryLocked(std::string_view domain) {
  auto entry = domains_.find(domain);
  if (entry == domains_.end()) entry = domains_.emplace(std::string(domain), Domain{}).first;
  return entry->second;
}

FilePreferences::Domain& FilePreferences::domainLocked(std::string_view domain) {
  Domain& state = entryLocked(domain);
  if (!state.loaded) reloadLocked(state, domain);
  return state;
}

bool FilePreferences::reloadLocked(Domain& state, std::string_view domain) {
  plist::Dictionary stored;
  const bool readable = readDomainFile(domain, stored) != ReadResult::failed;
  state.stored = std::move(stored);
  state.loaded = true;
  return readable;
}

FilePreferences::ReadResult FilePreferences::readDomainFile(std::string_view domain,
                                                            plist::Dictionary& into) {
  into.clear();
  if (folder_.empty()) return ReadResult::failed;
  const std::string path = domainFile(folder_, domain);
  Descriptor file(calls_, retryOnInterrupt([&] {
                    return calls_.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
                  }));
  if (file.get() < 0) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;

  struct stat status {};
  if (calls_.fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::size_t>(status.st_size) > maximumFileSize) {
    return ReadResult::failed;
  }
  // A small file, the usual case, is read into this buffer and decoded from it; a file
  // that does not fit (its size may change while it is read) moves to the heap.
  std::uint8_t chunk[16384];
  plist::Data heap;
  std::uint8_t* buffer = chunk;
  std::size_t capacity = sizeof chunk;
  std::size_t size = 0;
  const auto grow = [&](std::size_t wanted) {
    if (buffer == chunk) heap.assign(chunk, chunk + size);
    heap.resize(wanted);
    buffer = heap.data();
    capacity = wanted;
  };
  // One byte more than the file's size, so that the read that finds the end needs no
  // larger buffer.
  if (static_cast<std::size_t>(status.st_size) >= capacity) {
    grow(static_cast<std::size_t>(status.st_size) + 1);
  }
  for (;;) {
    if (size == capacity) grow(std::min(2 * capacity, maximumFileSize + 1));
    const ssize_t count = calls_.read(file.get(), buffer + size, capacity - size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return ReadResult::failed;
    }
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
    if (size > maximumFileSize) return ReadResult::failed;
  }

  // Garbage, or a property list that is not a dictionary, reads as an empty domain.
  auto decoded = plist::decode(std::span<const std::uint8_t>(buffer, size));
  if (auto* value = std::get_if<plist::Value>(&decoded)) {
    if (auto* dictionary = value->dictionary()) into = std::move(*dictionary);
  }
  return ReadResult::ok;
}

bool FilePreferences::writeLocked(Domain& state, std::string_view domain) {
  if (folder_.empty()) return false;
  const std::string lockPath = folder_ / lockName;
  auto openLock = [&] {
    return retryOnInterrupt([&] {
      return calls_.open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
  };
  int lockFd = openLock();
  if (lockFd < 0 && errno == ENOENT && makeFolder()) lockFd = openLock();
  Descriptor lockFile(calls_, lockFd);
  if (lockFile.get() < 0) return false;
  if (retryOnInterrupt([&] { return calls_.flock(lockFile.get(), LOCK_EX); }) != 0) return false;

  // Merge this view's changes into what is on disk now, so that keys other processes
  // wrote since our last read survive. A file that exists but cannot be read is left
  // alone: replacing it would lose whatever it holds.
  plist::Dictionary merged;
  if (readDomainFile(domain, merged) == ReadResult::failed) return false;
  for (auto& [key, value] : state.pending) {
    auto entry = findKey(merged, key);
    if (value) {
      if (entry != merged.end()) {
        entry->second = *value;
      } else {
        merged.emplace_back(key, *value);
      }
    } else if (entry != merged.end()) {
      merged.erase(entry);
    }
  }

  plist::Value root(std::move(merged));
  auto encoded = plist::encodeBinary(root);
  auto* bytes = std::get_if<plist::Data>(&encoded);
  if (!bytes) return false;

  const std::string temporary = folder_ / temporaryName;
  const std::string path = domainFile(folder_, domain);
  if (!writeFile(temporary, *bytes)) {
    calls_.unlink(temporary.c_str());
    return false;
  }
  if (retryOnInterrupt([&] { return calls_.rename(temporary.c_str(), path.c_str()); }) != 0) {
    calls_.unlink(temporary.c_str());
    return false;
  }
  // The new file is in place; without the folder's fsync the rename may not survive a
  // crash, which is reported as a failure all the same.
  const bool durable = syncFolder();
  state.stored = std::move(*root.dictionary());
  state.loaded = true;
  return durable;
}

bool FilePreferences::makeFolder() {
  std::filesystem::path partial;
  for (const auto& part : folder_) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    const std::string text = partial;
    if (retryOnInterrupt([&] { return calls_.mkdir(text.c_str(), 0700); }) != 0 &&
        errno != EEXIST) {
      return false;
    }
  }
  return true;
}

bool FilePreferences::writeFile(const std::string& temporary, const plist::Data& bytes) {
  Descriptor file(calls_, retryOnInterrupt([&] {
                    return calls_.open(temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
                  }));
  if (file.get() < 0) return false;
  // A file left behind by a killed writer keeps its mode through O_TRUNC; the umask may
  // narrow a new one.
  if (calls_.fchmod(file.get(), 0600) != 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = calls_.write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) return false;
    written += static_cast<std::size_t>(count);
  }
  if (retryOnInterrupt([&] { return calls_.fsync(file.get()); }) != 0) return false;
  return file.close();
}

bool FilePreferences::syncFolder() {
  const std::string text = folder_;
  Descriptor folder(calls_, retryOnInterrupt([&] {
                      return calls_.open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
                    }));
  if (folder.get() < 0) return false;
  return retryOnInterrupt([&] { return calls_.fsync(folder.get()); }) == 0;
}

Preferences& Preferences::standard() {
  // Never destroyed, so that code running during exit may still use it.
  static FilePreferences* const preferences = new FilePreferences();
  return *preferences;
}

}  // namespace orvane
