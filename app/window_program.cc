#include "app/window_program.h"

#include <unistd.h>

#include "app/app_paths.h"
#include "app/process_launcher.h"

namespace orvane::app {

std::optional<std::filesystem::path> windowProgram() {
  const auto executable = ownExecutable();
  if (!executable) return std::nullopt;
  auto program = executable->parent_path() / windowProgramName;
  if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

std::variant<FolderOpened, NoFolderChosen, std::string> goToFolderInWindow() {
  const auto program = windowProgram();
  if (!program)
    return "Go to Folder… needs the app's window program, " +
           (ownExecutable() ? (ownExecutable()->parent_path() / windowProgramName).string()
                            : std::string(windowProgramName)) +
           ", which is missing; install Orvane again (scripts/install)";
  std::string error;
  const auto output = runToCompletion(
      ProgramLaunch{program->string(), {program->string(), std::string(goToFolderOption)}, "/"},
      error);
  if (!output) return "Go to Folder… could not start its window: " + error;
  if (output->exitStatus == windowExitNoDisplay)
    return "Go to Folder… could not show its window: no display could be reached (DISPLAY "
           "or WAYLAND_DISPLAY); use it from your desktop session";
  if (output->exitStatus != 0)
    return "Go to Folder… could not show its window (" + std::string(windowProgramName) +
           " ended with exit status " + std::to_string(output->exitStatus) + ")";
  std::string path = output->standardOutput;
  if (path.ends_with('\n')) path.pop_back();
  if (path.empty()) return NoFolderChosen{};
  return FolderOpened{path};
}

}  // namespace orvane::app
