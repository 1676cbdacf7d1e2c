#include "app/configuration_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/file_preferences.h"

namespace orvane::app {

namespace {

constexpr std::string_view lockFileName = "com.orvane.app.finder-menu.lock";

// Changes take milliseconds, so a queue of them clears in well under this; a writer
// that holds the lock longer has hung, and the person is told so rather than left
// waiting.
constexpr auto maximumWait = std::chrono::seconds(30);

// The lock as this process holds it. The mutex makes threads take turns and lets the
// thread that holds it nest; the descriptor carries the flock while depth > 0.
struct HeldLock {
  std::recursive_mutex mutex;
  int descriptor = -1;
  int depth = 0;
};

HeldLock& heldLock() {
  static HeldLock lock;
  return lock;
}

std::string reason() { return std::strerror(errno); }

// Makes folder and its missing parents, each 0700. Empty on success, else why not.
std::string makeFolder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return "could not make the folder " + partial.string() + ": " + reason() +
             "; check that its parent folder is writable";
  }
  return {};
}

// Opens the lock file, making it and its folder when missing. The descriptor, or -1
// with the failure reported.
int openLockFile(AppContext& context, const std::filesystem::path& path) {
  // O_NONBLOCK: whatever stands at the path, opening it never waits.
  const auto open = [&] {
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                  0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = open();
  if (fd < 0 && errno == ENOENT) {
    if (auto problem = makeFolder(path.parent_path()); !problem.empty()) {
      context.fail(problem + "; nothing was changed");
      return -1;
    }
    fd = open();
  }
  // Anything but a plain file of the user's is left alone: the lock is taken through
  // no link, and no one else's file decides when the app may write.
  const auto refuse = [&](const std::string& found) {
    context.fail(path.string() + " is " + found +
                 ", where the app keeps its lock file; remove it and try again. Nothing was "
                 "changed.");
  };
  if (fd < 0) {
    if (errno == EISDIR) {
      refuse("a folder");
    } else if (errno == ELOOP) {
      refuse("a symbolic link");
    } else {
      context.fail("could not open the lock file " + path.string() + ": " + reason() +
                   "; check that the folder is yours and writable. Nothing was changed.");
    }
    return -1;
  }
  struct stat status {};
  std::string found;
  if (::fstat(fd, &status) != 0) {
    found = "a file that cannot be examined (" + reason() + ")";
  } else if (S_ISFIFO(status.st_mode)) {
    found = "a FIFO";
  } else if (S_ISSOCK(status.st_mode)) {
    found = "a socket";
  } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    found = "a device";
  } else if (!S_ISREG(status.st_mode)) {
    found = "not a regular file";
  } else if (status.st_uid != ::geteuid()) {
    found = "a file of another user (uid " + std::to_string(status.st_uid) + ")";
  }
  if (!found.empty()) {
    ::close(fd);
    refuse(found);
    return -1;
  }
  return fd;
}

// Takes the flock on fd, waiting at most maximumWait. False with the failure reported.
bool lockFile(AppContext& context, int fd, const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + maximumWait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      context.fail("could not lock " + path.string() + ": " + reason() + "; nothing was changed");
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      context.fail("another orvane command has been changing the settings for " +
                   std::to_string(maximumWait.count()) + " seconds (it holds the lock on " +
                   path.string() +
                   "); let it finish or end it, then try again. Nothing was changed.");
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

}  // namespace

std::filesystem::path configurationLockFile() {
  const auto folder = FilePreferences::userFolder();
  if (folder.empty()) return {};
  return folder / lockFileName;
}

bool withConfigurationLock(AppContext& context, const std::function<void()>& change) {
  HeldLock& held = heldLock();
  std::lock_guard guard(held.mutex);
  if (held.depth == 0) {
    const auto path = configurationLockFile();
    if (path.empty()) {
      context.fail("no home folder is known, so the settings cannot be stored; set HOME");
      return false;
    }
    const int fd = openLockFile(context, path);
    if (fd < 0) return false;
    if (!lockFile(context, fd, path)) {
      ::close(fd);
      return false;
    }
    held.descriptor = fd;
  }
  // Closing the descriptor drops the flock, also when change throws.
  struct Release {
    HeldLock& held;
    ~Release() {
      if (--held.depth == 0) ::close(std::exchange(held.descriptor, -1));
    }
  };
  ++held.depth;
  Release release{held};
  change();
  return true;
}

}  // namespace orvane::app
