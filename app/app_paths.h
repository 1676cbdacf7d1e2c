// Where the app finds its own pieces and keeps its files: its executable, the
// extension bundle beside it, the configuration file, and the folder of the wrapper
// bundles it makes for desktop applications.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::app {

// The real path of the running executable (symbolic links resolved).
std::optional<std::filesystem::path> ownExecutable();

// The extension bundle of this app: ../PlugIns/OrvaneFinderSync.appex from the
// executable's Contents/MacOS folder. None when the executable is not found.
std::optional<std::filesystem::path> bundledExtension();

// The file in which the preference service keeps a domain.
std::filesystem::path preferenceFile(std::string_view domain);

// "$XDG_DATA_HOME/orvane/Applications" (by default ~/.local/share/orvane/Applications).
std::filesystem::path wrapperBundlesFolder();

// path made absolute against the current folder, "." and ".." resolved lexically,
// symbolic links kept, without a trailing "/" (except for the root).
std::filesystem::path absolutePath(const std::filesystem::path& path);

}  // namespace orvane::app
