/*
 * Runs the window program as a child process, waits for it to end, and turns its exit status and
 * standard output into an answer. Both public calls go through runWindow, which gives either the
 * output or a Problem; the settings call passes on just the problem, while the folder call also
 * reads the output as a path.
 */
#include "app/window_program.h"

#include <unistd.h>

#include "app/app_paths.h"
#include "app/process_launcher.h"

namespace orvane::app {

namespace {

// A type of its own, because a failure sentence and the program's output are both strings and the
// variant has to tell them apart.
struct Problem {
  std::string sentence;
};

}  // namespace

// Takes the folder of the running executable and tests for execute permission there:
// /opt/orvane/bin/orvane gives /opt/orvane/bin/orvane-settings.
std::optional<std::filesystem::path> windowProgram() {
  const auto executable = ownExecutable();
  if (!executable) return std::nullopt;
  auto program = executable->parent_path() / windowProgramName;
  if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

namespace {

// Runs the window program with option (or none) to its end: what it wrote on standard
// output, or the sentence that says why the window could not be shown. what names the
// window in that sentence.
std::variant<std::string, Problem> runWindow(std::string_view what,
                                             std::optional<std::string_view> option) {
  const auto program = windowProgram();
  if (!program) {
    // windowProgram gives none both when the own path is unknown and when the file is missing, so
    // the path is asked for again: the sentence shows the full path if it is known and the bare
    // name if not.
    const auto executable = ownExecutable();
    return Problem{std::string(what) + " needs the app's window program, " +
                   (executable ? (executable->parent_path() / windowProgramName).string()
                               : std::string(windowProgramName)) +
                   ", which is missing; install Orvane again (scripts/install)"};
  }
  ProgramLaunch launch{program->string(), {program->string()}, "/"};
  if (option) launch.argv.emplace_back(*option);
  std::string error;
  const auto output = runToCompletion(launch, error);
  if (!output) return Problem{std::string(what) + " could not be started: " + error};
  // Tested before the general case, which would otherwise catch status 3 too and hide the advice
  // about the display.
  if (output->exitStatus == windowExitNoDisplay)
    return Problem{std::string(what) +
                   " could not be shown: no display could be reached (DISPLAY or "
                   "WAYLAND_DISPLAY); use it from your desktop session"};
  if (output->exitStatus != 0)
    return Problem{std::string(what) + " could not be shown (" + std::string(windowProgramName) +
                   " ended with exit status " + std::to_string(output->exitStatus) + ")"};
  return output->standardOutput;
}

}  // namespace

std::optional<std::string> showSettingsWindow() {
  auto shown = runWindow("the settings window", std::nullopt);
  if (auto* problem = std::get_if<Problem>(&shown)) return std::move(problem->sentence);
  return std::nullopt;
}

std::variant<FolderOpened, NoFolderChosen, std::string> goToFolderInWindow() {
  auto shown = runWindow("the Go to Folder… window", goToFolderOption);
  if (auto* problem = std::get_if<Problem>(&shown)) return std::move(problem->sentence);
  std::string path = std::get<std::string>(std::move(shown));
  // One trailing newline is cut, so "/srv/Music\n" gives "/srv/Music"; empty output and a lone
  // newline both mean that no folder was chosen.
  if (path.ends_with('\n')) path.pop_back();
  if (path.empty()) return NoFolderChosen{};
  return FolderOpened{path};
}

}  // namespace orvane::app
