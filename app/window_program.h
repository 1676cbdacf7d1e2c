// The app's windows (settings, Go to Folder…) are a program of their own,
// Orvane.app/Contents/MacOS/orvane-settings beside `orvane`, so that the command line
// never loads GTK. This is how `orvane` finds it and what its answers mean.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane::app {

inline constexpr std::string_view windowProgramName = "orvane-settings";
inline constexpr std::string_view goToFolderOption = "--go-to-folder";

// Exit statuses of the window program besides 0: a command line it does not know, and
// no display could be reached (apart from 1, which a crash or a sanitizer may give).
inline constexpr int windowExitUsage = 2;
inline constexpr int windowExitNoDisplay = 3;

// The window program beside the running executable; none when it is not there.
std::optional<std::filesystem::path> windowProgram();

// Shows the settings window and waits until it is closed (at once when one is open
// already: that one comes to the front). The sentence that says why it could not be
// shown, or none.
std::optional<std::string> showSettingsWindow();

struct FolderOpened {
  std::string path;
};
struct NoFolderChosen {};

// Shows Go to Folder… and waits until it is closed: the folder it opened, none chosen,
// or the sentence that says why the window could not be shown.
std::variant<FolderOpened, NoFolderChosen, std::string> goToFolderInWindow();

}  // namespace orvane::app
