#include "platform/linux/file_preferences.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

namespace {

constexpr const char* lockName = ".lock";
// Temporary files are ".pending-<random>.tmp": they start with "." and so can never be
// a domain's file. Any name of that shape (and ".pending.tmp", which older writers
// used) found while the lock is held was left by a writer that was killed.
constexpr std::string_view temporaryPrefix = ".pending";
constexpr std::string_view temporarySuffix = ".tmp";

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
  // Hands the descriptor to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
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

// The characters of a domain name, a flag per byte: every call of the domain's
// readers and writers checks each character of its name.
constexpr std::array<bool, 256> domainCharacters = [] {
  std::array<bool, 256> characters{};
  for (int c = 0; c < 256; ++c) {
    characters[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                              (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                                              c == '_';
  }
  return characters;
}();

bool isDomainCharacter(char c) { return domainCharacters[static_cast<unsigned char>(c)]; }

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

// folder / "<domain>.plist", built in one string: it is formed on every read.
std::string domainPath(const std::filesystem::path& folder, std::string_view domain) {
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

std::int64_t nanoseconds(const struct timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// The text as a shell word a person can paste: single-quoted.
std::string quoted(const std::string& text) {
  gchar* quotedText = g_shell_quote(text.c_str());
  std::string result(quotedText);
  g_free(quotedText);
  return result;
}

std::string userName(uid_t user) {
  return linux_platform::accountName(user).value_or(std::to_string(user));
}

std::string temporaryName() {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(temporaryPrefix);
  name += '-';
  for (int i = 0; i < 12; ++i) name += alphabet[random() % alphabet.size()];
  name += temporarySuffix;
  return name;
}

bool isTemporaryName(std::string_view name) {
  return name.starts_with(temporaryPrefix) && name.ends_with(temporarySuffix) &&
         name.size() >= temporaryPrefix.size() + temporarySuffix.size();
}

// "20261218T190000Z": a UTC time in the basic form of ISO 8601.
std::string utcStamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

FilePreferences::FileIdentity FilePreferences::FileIdentity::of(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

int FilePreferences::SystemCalls::stat(const char* path, struct stat* status) {
  return ::stat(path, status);
}
ssize_t FilePreferences::SystemCalls::write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}
int FilePreferences::SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FilePreferences::SystemCalls::fsync(int fd) { return ::fsync(fd); }
int FilePreferences::SystemCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int FilePreferences::SystemCalls::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int FilePreferences::SystemCalls::renameNoReplace(const char* from, const char* to) {
  const int result = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (result == 0 || (errno != EINVAL && errno != ENOSYS)) return result;
  // A file system without RENAME_NOREPLACE: a hard link cannot replace anything
  // either (a directory cannot be linked, and stays where it is).
  if (::link(from, to) != 0) return -1;
  return ::unlink(from);
}
int FilePreferences::SystemCalls::unlink(const char* path) { return ::unlink(path); }
int FilePreferences::SystemCalls::mkdir(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}
int FilePreferences::SystemCalls::fstatat(int folder, const char* path, struct stat* status,
                                          int flags) {
  return ::fstatat(folder, path, status, flags);
}
struct timespec FilePreferences::SystemCalls::now() {
  struct timespec time {};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return time;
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
  state.problem.reset();
  const bool written = writeLocked(state, domain);
  state.pending.clear();
  if (!written) {
    // A problem the write met (a lock file that is a FIFO) stays visible although the
    // reload finds none.
    std::optional<Problem> met = std::move(state.problem);
    if (reloadLocked(state, domain) && met) state.problem = std::move(met);
  }
  return written;
}

std::vector<std::string> FilePreferences::copyKeyList(std::string_view domain) {
  std::vector<std::string> keys;
  if (!isValidDomain(domain)) return keys;
  std::lock_guard lock(mutex_);
  Domain& state = domainLocked(domain);
  for (const auto& [key, value] : state.stored) {
    if (!state.pending.contains(key)) keys.push_back(key);
  }
  for (const auto& [key, value] : state.pending) {
    if (value) keys.push_back(key);
  }
  return keys;
}

std::optional<Preferences::Problem> FilePreferences::problem(std::string_view domain) {
  if (!isValidDomain(domain)) return std::nullopt;
  std::lock_guard lock(mutex_);
  return domainLocked(domain).problem;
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
  if (state.loaded && state.identity && unchangedLocked(*state.identity, domain)) {
    state.problem.reset();
    return true;
  }
  auto read = readDomainFile(domain, &state.identity);
  state.loaded = true;
  if (auto* problem = std::get_if<Problem>(&read)) {
    state.stored.clear();
    state.problem = std::move(*problem);
    return false;
  }
  state.stored = std::get<plist::Dictionary>(std::move(read));
  state.problem.reset();
  return true;
}

FilePreferences::FolderState FilePreferences::folderState(std::optional<Problem>& problem) {
  const std::string folder = folder_;
  if (folder.empty()) {
    problem = Problem{Problem::Kind::unusableFolder, "the preference folder",
                      "is unknown: neither XDG_CONFIG_HOME nor HOME names an absolute folder",
                      "set HOME to your home folder"};
    return FolderState::unusable;
  }
  struct stat status {};
  if (retryOnInterrupt([&] { return calls_.stat(folder.c_str(), &status); }) != 0) {
    if (errno == ENOENT) return FolderState::absent;
    const int error = errno;
    problem = Problem{Problem::Kind::unusableFolder, folder,
                      std::string("cannot be examined: ") + std::strerror(error),
                      "check the permissions of the folders above it"};
    return FolderState::unusable;
  }
  if (!S_ISDIR(status.st_mode)) {
    problem = Problem{Problem::Kind::unusableFolder, folder,
                      (S_ISREG(status.st_mode) ? std::string("is a file")
                                               : linux_platform::fileTypeText(status.st_mode)) +
                          ", not a folder",
                      "move it away, so that the folder can be made there"};
    return FolderState::unusable;
  }
  // Anyone who may write the folder may replace a domain's file, so its values would
  // be theirs: the folder must be the user's alone.
  if (status.st_uid != ::geteuid()) {
    problem = Problem{
        Problem::Kind::unusableFolder, folder, linux_platform::foreignOwnerText(status.st_uid),
        "make it yours (`sudo chown " + quoted(userName(::geteuid())) + " " + quoted(folder) +
            "`, then `chmod 700 " + quoted(folder) + "`) or move it away"};
    return FolderState::unusable;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = Problem{
        Problem::Kind::unusableFolder, folder,
        "may be written by other users (mode " + linux_platform::modeText(status.st_mode) + ")",
        "run `chmod 700 " + quoted(folder) + "`"};
    return FolderState::unusable;
  }
  return FolderState::trusted;
}

bool FilePreferences::unchangedLocked(const FileIdentity& identity, std::string_view domain) {
  // The folder is checked as on every read: a folder that others may now write could
  // hold anyone's file, whatever its identity.
  std::optional<Problem> problem;
  if (folderState(problem) != FolderState::trusted) return false;
  const std::string path = domainPath(folder_, domain);
  struct stat status {};
  if (retryOnInterrupt([&] {
        return calls_.fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return false;
  }
  // The file that was read was a regular file of the user's within the size bound; an
  // unchanged inode with unchanged times is still that file, unchanged.
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
         FileIdentity::of(status) == identity;
}

std::variant<plist::Dictionary, Preferences::Problem> FilePreferences::readDomainFile(
    std::string_view domain, std::optional<FileIdentity>* identity) {
  if (identity) identity->reset();
  std::optional<Problem> problem;
  switch (folderState(problem)) {
    case FolderState::absent:
      return plist::Dictionary{};
    case FolderState::unusable:
      return std::move(*problem);
    case FolderState::trusted:
      break;
  }
  const std::string path = domainPath(folder_, domain);
  // Never through a symbolic link, and only the user's own file: a file of anyone else
  // in the folder was not written by this store.
  struct stat status {};
  auto read = linux_platform::readRegularFile(
      path, maximumFileSize, {.followLinks = false, .owner = linux_platform::FileOwner::user},
      calls_, &status);
  if (auto* failed = std::get_if<linux_platform::FileProblem>(&read)) {
    if (failed->kind == linux_platform::FileProblem::Kind::missing) return plist::Dictionary{};
    return Problem{Problem::Kind::damagedFile, path, std::move(failed->what), ""};
  }
  const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
  if (bytes.empty()) return Problem{Problem::Kind::damagedFile, path, "is empty", ""};
  auto decoded = plist::decode(bytes);
  if (auto* error = std::get_if<plist::Error>(&decoded)) {
    return Problem{Problem::Kind::damagedFile, path,
                   "is not a readable property list (" + error->message + ")", ""};
  }
  auto* dictionary = std::get<plist::Value>(decoded).dictionary();
  if (!dictionary) {
    return Problem{Problem::Kind::damagedFile, path, "holds no dictionary of values", ""};
  }
  if (identity) {
    const FileIdentity read = FileIdentity::of(status);
    // A change later in the same tick of the file system's clock could keep every field
    // of the identity: only a file that has settled is known by it.
    const std::int64_t lastChange = std::max(read.modified, read.changed);
    if (nanoseconds(calls_.now()) - lastChange >= settlingTime.count()) *identity = read;
  }
  return std::move(*dictionary);
}

int FilePreferences::lockFolder(std::optional<Problem>& problem) {
  switch (folderState(problem)) {
    case FolderState::unusable:
      return -1;
    case FolderState::absent:
      if (!makeFolder()) {
        problem = Problem{Problem::Kind::unusableFolder, folder_.string(),
                          std::string("cannot be made: ") + std::strerror(errno),
                          "check that the folders above it are writable"};
        return -1;
      }
      // Made now, or by another process meanwhile: checked like one found in place.
      if (folderState(problem) != FolderState::trusted) {
        if (!problem) {
          problem = Problem{Problem::Kind::unusableFolder, folder_.string(),
                            "disappeared while it was made", "try again"};
        }
        return -1;
      }
      break;
    case FolderState::trusted:
      break;
  }
  const std::string lockPath = folder_ / lockName;
  const int fd = retryOnInterrupt([&] {
    return calls_.open(lockPath.c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  });
  if (fd < 0) {
    const int error = errno;
    problem = Problem{Problem::Kind::unusableFolder, lockPath,
                      error == ELOOP ? std::string("is a symbolic link")
                                     : std::string("cannot be opened: ") + std::strerror(error),
                      error == ELOOP ? "move it away" : "check that the folder is writable"};
    return -1;
  }
  Descriptor lockFile(calls_, fd);
  struct stat status {};
  if (calls_.fstat(fd, &status) != 0) {
    problem = Problem{Problem::Kind::unusableFolder, lockPath,
                      std::string("cannot be examined: ") + std::strerror(errno),
                      "check the file system"};
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = Problem{Problem::Kind::unusableFolder, lockPath,
                      linux_platform::fileTypeText(status.st_mode), "move it away"};
    return -1;
  }
  if (retryOnInterrupt([&] { return calls_.flock(fd, LOCK_EX); }) != 0) {
    problem = Problem{Problem::Kind::unusableFolder, lockPath,
                      std::string("cannot be locked: ") + std::strerror(errno),
                      "check that the file system supports locks"};
    return -1;
  }
  return lockFile.release();
}

bool FilePreferences::writeLocked(Domain& state, std::string_view domain) {
  std::optional<Problem> problem;
  Descriptor lock(calls_, lockFolder(problem));
  if (lock.get() < 0) {
    state.problem = std::move(problem);
    return false;
  }
  removeLeftoverTemporaryFiles();

  // Merge this view's changes into what is on disk now, so that keys other processes
  // wrote since our last read survive. A file that exists but cannot be used is left
  // alone: replacing it would lose whatever it holds.
  auto read = readDomainFile(domain);
  if (auto* unusable = std::get_if<Problem>(&read)) {
    state.problem = std::move(*unusable);
    return false;
  }
  plist::Dictionary merged = std::get<plist::Dictionary>(std::move(read));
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

  const std::optional<std::string> temporary = writeTemporaryFile(*bytes);
  if (!temporary) return false;
  const std::string path = domainPath(folder_, domain);
  if (retryOnInterrupt([&] { return calls_.rename(temporary->c_str(), path.c_str()); }) != 0) {
    calls_.unlink(temporary->c_str());
    return false;
  }
  // The new file is in place; without the folder's fsync the rename may not survive a
  // crash, which is reported as a failure all the same.
  const bool durable = syncFolder();
  state.stored = std::move(*root.dictionary());
  state.identity.reset();
  state.loaded = true;
  state.problem.reset();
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

void FilePreferences::removeLeftoverTemporaryFiles() {
  // Called with the folder's lock held: no writer is between creating its temporary
  // file and renaming it, so every temporary file here was left by a killed one.
  DIR* folder = ::opendir(folder_.c_str());
  if (!folder) return;
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(folder)) {
    if (isTemporaryName(entry->d_name)) leftovers.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& name : leftovers) {
    const std::string path = folder_ / name;
    calls_.unlink(path.c_str());
  }
}

std::optional<std::string> FilePreferences::writeTemporaryFile(const plist::Data& bytes) {
  // O_EXCL with O_NOFOLLOW under a name nobody can guess: the record goes only into a
  // file this call created, never into a link, FIFO or file planted in the folder.
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    path = folder_ / temporaryName();
    fd = retryOnInterrupt([&] {
      return calls_.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (fd < 0) return std::nullopt;
  Descriptor file(calls_, fd);
  const auto fail = [&]() -> std::optional<std::string> {
    calls_.unlink(path.c_str());
    return std::nullopt;
  };
  // The umask may have narrowed the mode of the new file.
  if (calls_.fchmod(file.get(), 0600) != 0) return fail();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = calls_.write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (count == 0) return fail();
    written += static_cast<std::size_t>(count);
  }
  if (retryOnInterrupt([&] { return calls_.fsync(file.get()); }) != 0) return fail();
  if (!file.close()) return fail();
  return path;
}

bool FilePreferences::syncFolder() {
  const std::string text = folder_;
  Descriptor folder(calls_, retryOnInterrupt([&] {
                      return calls_.open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
                    }));
  if (folder.get() < 0) return false;
  return retryOnInterrupt([&] { return calls_.fsync(folder.get()); }) == 0;
}

std::variant<std::filesystem::path, std::string> FilePreferences::moveAside(
    std::string_view domain, std::chrono::system_clock::time_point now) {
  if (!isValidDomain(domain)) return std::string("the domain's name is refused");
  std::lock_guard lock(mutex_);
  const std::string path = domainPath(folder_, domain);
  std::optional<Problem> problem;
  if (folderState(problem) == FolderState::absent) return path + " does not exist";
  Descriptor folderLock(calls_, lockFolder(problem));
  if (folderLock.get() < 0) return problem->path + " " + problem->what + "; " + problem->fix;

  const std::string base = path + ".damaged-" + utcStamp(now);
  std::string target = base;
  int result = -1;
  for (int copy = 2; copy <= 1000; ++copy) {
    result = retryOnInterrupt([&] { return calls_.renameNoReplace(path.c_str(), target.c_str()); });
    if (result == 0 || errno != EEXIST) break;
    target = base + "-" + std::to_string(copy);
  }
  if (result != 0) {
    if (errno == ENOENT) return path + " does not exist";
    return path + " could not be moved to " + target + ": " + std::strerror(errno);
  }
  const bool durable = syncFolder();
  Domain& state = entryLocked(domain);
  state.pending.clear();
  reloadLocked(state, domain);
  if (!durable) return target + " may not survive a crash: the folder could not be synchronised";
  return std::filesystem::path(target);
}

Preferences& Preferences::standard() {
  // Never destroyed, so that code running during exit may still use it.
  static FilePreferences* const preferences = new FilePreferences();
  return *preferences;
}

}  // namespace orvane
