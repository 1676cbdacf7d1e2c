// TerminalLauncher: which terminal program opens a folder, and how. The configured
// terminal comes first, then xdg-terminal-exec, then Debian's x-terminal-emulator,
// then a list of well-known terminals; each gets the folder through its own
// working-directory option and as its working directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/process_launcher.h"
#include "app/status.h"
#include "platform/preferences/preferences.h"

namespace orvane::app {

// The terminals tried, in order, when none is configured.
const std::vector<std::string_view>& fallbackTerminals();

// Finds a program by name (findProgram in the app; a table in tests).
using ProgramFinder = std::function<std::optional<std::string>(std::string_view)>;

// The launch that opens a terminal in directory (an absolute path). With a
// configured terminal, that one or a failure saying it is missing; otherwise the first
// fallback that is installed, or a failure naming what to install.
std::variant<ProgramLaunch, std::string> terminalLaunch(
    const std::optional<std::string>& configured, const std::string& directory,
    const ProgramFinder& find = findProgram);

// What Open in Terminal would start, as `orvane status` and `orvane terminal` show it
// after "Terminal: ": the chosen terminal, or the first installed fallback, or that
// none is found and what to do.
std::string terminalDescription(const std::optional<std::string>& configured,
                                const ProgramFinder& find = findProgram);

// The terminal stored in the app's own preference domain, if any.
namespace TerminalPreference {

inline constexpr std::string_view preferenceDomain = "com.orvane.app";

std::optional<std::string> configured(Preferences& preferences = Preferences::standard());
// Stores the terminal, or removes the choice when terminal is none. True when written.
bool setConfigured(const std::optional<std::string>& terminal,
                   Preferences& preferences = Preferences::standard());

}  // namespace TerminalPreference

}  // namespace orvane::app
