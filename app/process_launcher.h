// Starting other programs: always by argv (never through a shell), found on PATH,
// with a working directory of their own. Paths and identifiers that reach a program
// reach it as argv entries or as its working directory, nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status.h"

namespace orvane::app {

// The program's executable: a name with a "/" as it is, if executable; otherwise the
// first executable file of that name in a folder of PATH. None when there is none.
std::optional<std::string> findProgram(std::string_view name);

struct ProgramLaunch {
  std::string executable;         // the file to run
  std::vector<std::string> argv;  // argv[0] first
  std::optional<std::string> workingDirectory;
  friend bool operator==(const ProgramLaunch&, const ProgramLaunch&) = default;
};

// Starts the program in a session of its own, with standard input and output on
// /dev/null and the app's standard error (and no other descriptor of the app's), and
// does not wait for it (it is reaped when it ends). Fails when it cannot be started
// (no such file, not executable, a working directory that cannot be entered).
Status startDetached(const ProgramLaunch& launch);

struct ProgramOutput {
  int exitStatus = -1;  // the exit code; -1 when it ended by a signal
  std::string standardOutput;
};

// Runs the program to its end with standard input from /dev/null and gives its exit
// status and what it wrote on standard output (at most maximumOutput bytes are kept).
// Fails when it cannot be started.
std::optional<ProgramOutput> runToCompletion(const ProgramLaunch& launch, std::string& error,
                                             std::size_t maximumOutput = 1 << 20);

}  // namespace orvane::app
