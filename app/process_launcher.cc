/*
 * Starts programs through process::spawn, either left to run or followed to their end.
 * startDetached hands the pid to the background reaper, while runToCompletion drains the program's
 * output through a pipe and then waits for it. Both take their options, arguments and error texts
 * from the same helpers, so a launch means the same in either.
 */
#include "app/process_launcher.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <variant>

#include "platform/linux/process.h"

namespace orvane::app {

namespace process = linux_platform::process;

namespace {

process::SpawnOptions optionsFor(const ProgramLaunch& launch) {
  process::SpawnOptions options;
  options.executable = launch.executable;
  // The programs the app starts (terminals, applications, prompts) report on its stderr.
  options.keepStandardError = true;
  if (launch.workingDirectory) options.workingDirectory = *launch.workingDirectory;
  return options;
}

// Programs expect their own name in argv[0], so an empty argv becomes the executable alone.
std::vector<std::string> argumentsOf(const ProgramLaunch& launch) {
  return launch.argv.empty() ? std::vector<std::string>{launch.executable} : launch.argv;
}

// Why the program did not start, naming the folder when it is the folder that is amiss.
std::string startError(const ProgramLaunch& launch, const std::string& reason) {
  if (launch.workingDirectory) {
    struct stat status {};
    // For a folder, X_OK asks whether it may be entered. The check runs after a failed start and
    // only chooses the wording.
    if (::stat(launch.workingDirectory->c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        ::access(launch.workingDirectory->c_str(), X_OK) != 0) {
      return "could not start " + launch.executable + ": the folder " + *launch.workingDirectory +
             " cannot be entered";
    }
  }
  return "could not start " + launch.executable + ": " + reason;
}

}  // namespace

std::optional<std::string> findProgram(std::string_view name) { return process::findProgram(name); }

Status startDetached(const ProgramLaunch& launch) {
  process::SpawnOptions options = optionsFor(launch);
  // A session of its own keeps the program clear of the terminal's signals, such as Ctrl-C meant
  // for the app.
  options.newSession = true;
  auto started = process::spawn(argumentsOf(launch), options);
  if (auto* reason = std::get_if<std::string>(&started)) {
    return Status::failure(startError(launch, *reason));
  }
  process::reapInBackground(std::get<pid_t>(started));
  return Status::success();
}

// error is written only when the result is none. A program that ran and failed is still a result,
// with its exit status.
std::optional<ProgramOutput> runToCompletion(const ProgramLaunch& launch, std::string& error,
                                             std::size_t maximumOutput) {
  process::Descriptor readEnd;
  process::Descriptor writeEnd;
  if (!process::makePipe(readEnd, writeEnd)) {
    error = std::string("could not make a pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  process::SpawnOptions options = optionsFor(launch);
  options.standardOutput = writeEnd.get();
  auto started = process::spawn(argumentsOf(launch), options);
  // The app's own write end must be closed before reading: while it is open, read never reports
  // the end of the output and the loop would hang.
  writeEnd.reset();
  if (auto* reason = std::get_if<std::string>(&started)) {
    error = startError(launch, *reason);
    return std::nullopt;
  }
  const pid_t pid = std::get<pid_t>(started);
  ProgramOutput output;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // Output past the limit is read and dropped, so the program never blocks on a full pipe. With
    // a limit of 5000, two reads of 4096 bytes keep 4096 and then 904. The kept size never passes
    // the limit, so room cannot wrap.
    const std::size_t room = maximumOutput - output.standardOutput.size();
    output.standardOutput.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
  int status = 0;
  // Waiting comes after reading: a program with more output than the pipe holds would otherwise
  // never end.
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
