// Starting programs on Linux without a shell: a program is found on PATH, started
// with an argv of its own (posix_spawn), in "/" as its working directory, with its
// standard output and error sent to /dev/null unless asked otherwise, and no other
// descriptor of the host. Signals that a host may have ignored or blocked (SIGPIPE,
// SIGCHLD) are reset for the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::linux_platform::process {

// The executable regular file that `name` names on PATH (or `name` itself when it
// holds a "/"), or none. Only absolute PATH entries are searched: a program is never
// taken from the current folder.
std::optional<std::string> findProgram(std::string_view name);

struct SpawnOptions {
  // The file to run, when it is not argv[0] (argv[0] is then only the program's name).
  std::string executable;
  // The descriptor that becomes the child's standard input; /dev/null when negative.
  int standardInput = -1;
  // The descriptor that becomes the child's standard output; /dev/null when negative.
  int standardOutput = -1;
  // When true the child keeps the host's standard error; its output goes to /dev/null.
  bool keepStandardError = false;
  // Starts the child in a session of its own, detached from the host's terminal.
  bool newSession = false;
  std::string workingDirectory = "/";
};

// Starts options.executable, or else argv[0] (a path), with argv and the host's
// environment. The process id, or
// a sentence saying why the program could not be started.
std::variant<pid_t, std::string> spawn(const std::vector<std::string>& argv,
                                       const SpawnOptions& options);

// Reaps pid on a thread of its own once it ends, so that a program started without
// waiting leaves no zombie behind.
void reapInBackground(pid_t pid);

// Waits up to `timeout` for pid to end. Its wait status, or none when it is still
// running (it is then still the caller's to end or to reap).
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout);

// Writes all of data to fd, waiting at most until deadline for the reader. A reader
// that has gone away gives false without raising SIGPIPE in the host.
bool writeAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// A pipe whose ends are closed on exec and never standard descriptors (0 to 2), so
// that they can be handed to a child by dup2. False when no pipe could be made.
bool makePipe(Descriptor& readEnd, Descriptor& writeEnd);

}  // namespace orvane::linux_platform::process
