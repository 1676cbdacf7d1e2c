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

// The current folder as the person named it: $PWD when it is absolute and is the
// current folder (the same device and inode as "."), so that a folder reached through
// a symbolic link keeps the name that was typed; otherwise its real path.
std::filesystem::path currentFolder();

// path made absolute against currentFolder(), "." and ".." resolved lexically,
// symbolic links kept, without a trailing "/" (except for the root).
std::filesystem::path absolutePath(const std::filesystem::path& path);

}  // namespace orvane::app
