/*
 * Runs the first prompt program found on PATH and turns its exit status and output into the
 * result. The loop moves on only when a program is not installed: once one has been tried, its
 * outcome is final, even a failure to start. The call blocks until the prompt closes.
 */
#include "app/folder_prompt.h"

#include "app/process_launcher.h"

namespace orvane::app {

FolderPromptResult askForFolder(const std::string& title, const std::string& startFolder) {
  struct Prompt {
    std::string_view program;
    std::vector<std::string> arguments;
  };
  const std::vector<Prompt> prompts = {
      {"zenity", {"--file-selection", "--directory", "--title=" + title}},
      {"kdialog", {"--title", title, "--getexistingdirectory", startFolder}},
  };
  for (const auto& prompt : prompts) {
    const auto executable = findProgram(prompt.program);
    if (!executable) continue;
    // startFolder is also the working directory, which is the only way it reaches zenity.
    ProgramLaunch launch{*executable, {std::string(prompt.program)}, startFolder};
    launch.argv.insert(launch.argv.end(), prompt.arguments.begin(), prompt.arguments.end());
    std::string error;
    const auto output = runToCompletion(launch, error);
    if (!output) return NoPrompt{error};
    // Both programs exit with 1 when the person cancels.
    if (output->exitStatus == 1) return PromptCancelled{};
    if (output->exitStatus != 0)
      return NoPrompt{std::string(prompt.program) + " ended with an error (exit status " +
                      std::to_string(output->exitStatus) + ")"};
    std::string path = output->standardOutput;
    // One line feed at most is removed: "/a\n" gives "/a", and a folder name that itself ends in a
    // line feed keeps it.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return PromptCancelled{};
    return FolderChosen{path};
  }
  return NoPrompt{
      "Go to Folder needs a folder prompt; install zenity (`sudo apt install zenity`) or "
      "kdialog"};
}

}  // namespace orvane::app
