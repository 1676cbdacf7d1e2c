#include "app/process_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace orvane::app {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::vector<char*> argumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> result;
  result.reserve(argv.size() + 1);
  for (const auto& argument : argv) result.push_back(const_cast<char*>(argument.c_str()));
  result.push_back(nullptr);
  return result;
}

// File actions and attributes shared by both ways of starting a program.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

int spawn(const ProgramLaunch& launch, SpawnSetup& setup, pid_t& pid) {
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (launch.workingDirectory)
    posix_spawn_file_actions_addchdir_np(&setup.actions_, launch.workingDirectory->c_str());
  auto argv = argumentVector(launch.argv);
  return posix_spawn(&pid, launch.executable.c_str(), &setup.actions_, &setup.attributes_,
                     argv.data(), environ);
}

std::string startError(const ProgramLaunch& launch, int code) {
  std::string message = "could not start " + launch.executable;
  if (launch.workingDirectory && (code == ENOENT || code == ENOTDIR || code == EACCES)) {
    struct stat status;
    if (::stat(launch.workingDirectory->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      return message + ": the folder " + *launch.workingDirectory + " cannot be entered (" +
             std::strerror(code) + ")";
  }
  return message + ": " + std::strerror(code);
}

}  // namespace

std::optional<std::string> findProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return isExecutableFile(path) ? std::optional(path) : std::nullopt;
  }
  const char* searchPath = std::getenv("PATH");
  if (!searchPath) return std::nullopt;
  std::string_view folders(searchPath);
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    // An empty entry of PATH means the current folder; a program that a request
    // starts is never taken from there.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = std::string(folder) + "/" + std::string(name);
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Status startDetached(const ProgramLaunch& launch) {
  SpawnSetup setup;
  posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int code = spawn(launch, setup, pid);
  if (code != 0) return Status::failure(startError(launch, code));
  return Status::success();
}

std::optional<ProgramOutput> runToCompletion(const ProgramLaunch& launch, std::string& error,
                                             std::size_t maximumOutput) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = std::string("could not make a pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions_, pipeEnds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int code = spawn(launch, setup, pid);
  ::close(pipeEnds[1]);
  if (code != 0) {
    ::close(pipeEnds[0]);
    error = startError(launch, code);
    return std::nullopt;
  }
  ProgramOutput output;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    const std::size_t room = maximumOutput - output.standardOutput.size();
    output.standardOutput.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::string("lost track of ") + launch.executable + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  output.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace orvane::app
