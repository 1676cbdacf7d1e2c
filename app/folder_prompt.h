// Asking the person for a folder with a desktop prompt program (zenity, else kdialog).
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace orvane::app {

struct FolderChosen {
  std::string path;
};
struct PromptCancelled {};
struct NoPrompt {
  std::string message;  // what to install
};

using FolderPromptResult = std::variant<FolderChosen, PromptCancelled, NoPrompt>;

// Shows the prompt titled title and waits for the answer. A prompt that fails to
// start or ends with an error counts as NoPrompt with the reason.
FolderPromptResult askForFolder(const std::string& title, const std::string& startFolder);

}  // namespace orvane::app
