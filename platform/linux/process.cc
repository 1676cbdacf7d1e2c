/*
 * Starts helper programs and passes them text without letting a stalled or vanished reader hang or
 * end the host. The functions chain: findProgram gives the path, makePipe the channel, spawn takes
 * the read end as the child's standard input, and writeAll fills the write end; the child sees end
 * of input once the host has closed its copies. A started child is then reaped exactly once,
 * through waitFor or reapInBackground. The calls share no state, and failures come back as values.
 */
#include "platform/linux/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace orvane::linux_platform::process {

namespace {

// A directory with its search bit set also passes access with X_OK, hence the regular-file test.
// stat follows links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Moves fd above the standard descriptors, keeping it closed on exec.
int aboveStandard(int fd) {
  if (fd > 2) return fd;
  // A host started without standard input can get 0 from pipe2; with 3 in use, this gives 4. The
  // original is closed even when duplication fails and -1 is returned.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// Frees the spawn attributes and file actions however spawn() leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and keep -1.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() { return std::exchange(fd_, -1); }

void Descriptor::reset() {
  // Linux releases the descriptor even when close is interrupted.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool makePipe(Descriptor& readEnd, Descriptor& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int r = aboveStandard(fds[0]);
  const int w = aboveStandard(fds[1]);
  // Both ends get an owner before the result is checked, so if only one could be moved, the other
  // is still closed by its Descriptor.
  readEnd = Descriptor(r);
  writeEnd = Descriptor(w);
  return r >= 0 && w >= 0;
}

std::optional<std::string> findProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return isExecutableFile(path) ? std::optional(path) : std::nullopt;
  }
  const char* pathVariable = std::getenv("PATH");
  // The fallback serves only an unset PATH; one set to nothing finds no program.
  std::string_view rest = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // With "/usr/bin::bin:/bin" only /usr/bin and /bin are tried.
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::variant<pid_t, std::string> spawn(const std::vector<std::string>& argv,
                                       const SpawnOptions& options) {
  if (argv.empty()) return std::string("no program was given");
  const std::string& executable = options.executable.empty() ? argv[0] : options.executable;
  SpawnSetup setup;
  // File actions run in the child in the order added. Both dup2 steps must precede the closing of
  // everything above 2, which would take their sources away.
  if (options.standardInput >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, options.standardInput, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.standardOutput >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, options.standardOutput, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!options.keepStandardError) {
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Whatever else the host holds open (its own files, GLib's, descriptors it inherited
  // without close-on-exec) is no business of the child's.
  if (const int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1))
    return executable + " could not be started: " + std::strerror(error);
  posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());

  // Ignored signals and the blocked mask survive exec. With SIGPIPE still ignored, the child would
  // not be ended by writing to a closed pipe.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &noneBlocked);
  // The two signal sets take effect only with these flags.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attributes, flags);

  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does not search PATH, so a bare name must go through findProgram first. It returns
  // the error number instead of setting errno.
  const int error = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes,
                                  arguments.data(), environ);
  if (error != 0) return executable + " could not be started: " + std::strerror(error);
  return pid;
}

// The thread takes over the wait: no other code may wait for pid after this call.
void reapInBackground(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The pause grows from 200 to 400, 800, 1600, 3200 and 6400 microseconds, then stays at 10
  // milliseconds, so a quick child is noticed early and a slow one costs little.
  auto pause = std::chrono::microseconds(200);
  while (true) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid) return status;
    // ECHILD: the host ignores SIGCHLD, so the child was reaped when it ended and its
    // status is lost; count it as a success.
    if (result < 0 && errno == ECHILD) return 0;
    // Tested after waitpid, so a zero timeout still checks the child once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

bool writeAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  // A write to a pipe whose reader has gone would raise SIGPIPE and end the host: block
  // it on this thread, and take back a SIGPIPE that the writes left pending.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  // A blocking write to a full pipe could outlast the deadline. The flag belongs to the open file
  // description, which duplicates of fd share, so the old flags are put back afterwards.
  const int previousFlags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, previousFlags | O_NONBLOCK);
  bool ok = true;
  bool brokenPipe = false;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The cast drops fractions: 0.9 ms left counts as 0 and ends the write.
      if (left.count() <= 0) {
        ok = false;
        break;
      }
      pollfd entry{fd, POLLOUT, 0};
      ::poll(&entry, 1, static_cast<int>(left.count()));
      continue;
    }
    brokenPipe = written < 0 && errno == EPIPE;
    ok = false;
    break;
  }
  ::fcntl(fd, F_SETFL, previousFlags);

  // The signal must be taken before the mask is restored, or it would be delivered then. One that
  // was pending beforehand is left in place.
  if (brokenPipe && !wasPending) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return ok;
}

}  // namespace orvane::linux_platform::process
