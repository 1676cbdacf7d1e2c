// Whole processes, as a person or a script runs them: `orvane menu --kind container
// --target DIR` and `orvane status` from start to exit, each beside `gio info DIR` of
// the same folder, the unit of a small GIO command, run in turn with it. Each run is
// started with posix_spawn (no shell) in this run's home, its output going to
// /dev/null, and timed from the spawn to its end; a figure is the median of many
// rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/bench_figures.h"
#include "platform/linux/process.h"

extern char** environ;

namespace orvane::bench {

namespace {

// The orvane command of this build, or "" when the build has none.
std::string appExecutable() {
#ifdef ORVANE_BENCH_APP_EXECUTABLE
  return ORVANE_BENCH_APP_EXECUTABLE;
#else
  return {};
#endif
}

std::optional<std::string> gioProgram() { return linux_platform::process::findProgram("gio"); }

// How one run ended: its wait status and, when asked for, its standard output.
struct Ended {
  int status = 0;
  std::string output;
  std::string problem;  // why it could not be run, or empty
};

// Runs argv to its end in this process's environment, with standard input and error
// on /dev/null and standard output collected when `collect`, else on /dev/null.
Ended runToEnd(const std::vector<std::string>& argv, bool collect) {
  Ended ended;
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (collect && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    ended.problem = "no pipe could be made";
    return ended;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (collect) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (collect) ::close(pipeEnds[1]);
  if (spawned != 0) {
    if (collect) ::close(pipeEnds[0]);
    ended.problem = argv[0] + " could not be started: " + std::strerror(spawned);
    return ended;
  }
  if (collect) {
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
      if (count > 0) ended.output.append(buffer, static_cast<std::size_t>(count));
      if (count < 0 && errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
  }
  while (::waitpid(pid, &ended.status, 0) < 0) {
    if (errno != EINTR) {
      ended.problem = argv[0] + " was lost: " + std::strerror(errno);
      break;
    }
  }
  return ended;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The command line of each measured process, or none with why in problem.
enum class Process { gioInfo, orvaneMenu, orvaneStatus };

std::optional<std::vector<std::string>> commandLine(Process process, std::string& problem) {
  const std::string folder = BenchEnvironment::shared().folder().string();
  if (process == Process::gioInfo) {
    const std::optional<std::string> gio = gioProgram();
    if (!gio) {
      problem = gioProblem();
      return std::nullopt;
    }
    return std::vector<std::string>{*gio, "info", folder};
  }
  problem = orvaneProblem();
  if (!problem.empty()) return std::nullopt;
  const std::string executable = appExecutable();
  if (process == Process::orvaneMenu) {
    return std::vector<std::string>{executable, "menu", "--kind", "container", "--target", folder};
  }
  return std::vector<std::string>{executable, "status"};
}

// Why a first run's output is not what the figure is about, or "".
std::string outputProblem(Process process, const Ended& ended) {
  if (!ended.problem.empty()) return ended.problem;
  if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
    return "the command did not exit with 0 (wait status " + std::to_string(ended.status) + ")";
  }
  const std::size_t favorites = BenchEnvironment::favoriteCount;
  if (process == Process::orvaneMenu && occurrences(ended.output, "Bench App ") != favorites) {
    return "the menu does not show the 16 favourites";
  }
  if (process == Process::orvaneStatus &&
      ended.output.find("Favourites: " + std::to_string(favorites) + " of") == std::string::npos) {
    return "the status does not show the 16 favourites";
  }
  return "";
}

// Why the process's checked first run failed, or "": one untimed run of each before any
// is timed, since the first start of a program reads its files from disk, and a
// command that does not do its work must not be measured.
const std::string& firstRunProblem(Process process, const std::vector<std::string>& argv) {
  static std::map<Process, std::string> problems;
  auto it = problems.find(process);
  if (it == problems.end()) {
    it = problems.emplace(process, outputProblem(process, runToEnd(argv, true))).first;
  }
  return it->second;
}

// The seconds one run of argv took from spawn to exit, or none when it did not exit
// with 0.
std::optional<double> timedRun(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const Ended ended = runToEnd(argv, false);
  const auto end = std::chrono::steady_clock::now();
  if (!ended.problem.empty() || !WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
    return std::nullopt;
  }
  return std::chrono::duration<double>(end - start).count();
}

// Each iteration runs the process and `gio info` of the same folder, in turn and in
// alternating order, so that the machine's load weighs on both alike: the manual time
// is the process's, the counters are gio's time (µs) and the ratio of the two.
void processBenchmark(benchmark::State& state, Process process) {
  std::string problem;
  const std::optional<std::vector<std::string>> gio = commandLine(Process::gioInfo, problem);
  const std::optional<std::vector<std::string>> argv =
      gio ? commandLine(process, problem) : std::nullopt;
  if (!argv) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (const auto& [checked, line] :
       {std::pair{Process::gioInfo, *gio}, std::pair{process, *argv}}) {
    if (const std::string& first = firstRunProblem(checked, line); !first.empty()) {
      state.SkipWithError(first.c_str());
      return;
    }
  }
  static unsigned round = 0;
  double ownSeconds = 0;
  double gioSeconds = 0;
  for (auto _ : state) {
    const bool gioFirst = round++ % 2 == 0;
    const std::optional<double> before = timedRun(gioFirst ? *gio : *argv);
    const std::optional<double> after = before ? timedRun(gioFirst ? *argv : *gio) : std::nullopt;
    if (!after) {
      // What went wrong, from a run that shows it.
      problem = outputProblem(process, runToEnd(*argv, true));
      if (problem.empty()) problem = outputProblem(Process::gioInfo, runToEnd(*gio, true));
      state.SkipWithError(problem.empty() ? "a run did not exit with 0" : problem.c_str());
      return;
    }
    const double own = gioFirst ? *after : *before;
    state.SetIterationTime(own);
    ownSeconds += own;
    gioSeconds += gioFirst ? *before : *after;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters[counters::gioMicroseconds] = gioSeconds / iterations * 1e6;
  state.counters[counters::ratio] = ownSeconds / gioSeconds;
}

}  // namespace

std::string orvaneProblem() {
  std::error_code ignored;
  const std::string executable = appExecutable();
  if (executable.empty()) return "the bench was built without the orvane target";
  if (!std::filesystem::is_regular_file(executable, ignored) ||
      ::access(executable.c_str(), X_OK) != 0) {
    return "orvane is not built (target orvane)";
  }
  return "";
}

std::string gioProblem() {
  return gioProgram() ? "" : "gio is not on PATH (package libglib2.0-bin)";
}

void registerProcessBenchmarks() {
  wholeProcesses(
      benchmark::RegisterBenchmark(names::processMenu, processBenchmark, Process::orvaneMenu));
  wholeProcesses(
      benchmark::RegisterBenchmark(names::processStatus, processBenchmark, Process::orvaneStatus));
}

}  // namespace orvane::bench
