// Application bundles: reading a ".app" bundle's Contents/Info.plist, and the small
// wrapper bundles the app makes so that a desktop application can be a favourite
// (a favourite's location must be a local ".app" bundle).
//
// A wrapper bundle is "$XDG_DATA_HOME/orvane/Applications/<identifier>.app" holding
// only Contents/Info.plist with CFBundleIdentifier (the desktop entry ID without
// ".desktop"), CFBundleName (the application's name) and OrvaneDesktopEntry (the
// desktop entry ID it stands for, also without ".desktop"), which the Linux workspace
// reads to find the application and its icon.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/desktop_applications.h"
#include "app/status.h"
#include "platform/linux/bundle_info.h"

namespace orvane::app {

using linux_platform::desktopEntryKey;

struct BundleInfo {
  std::string identifier;                   // CFBundleIdentifier
  std::string name;                         // CFBundleDisplayName, CFBundleName or the folder name
  std::optional<std::string> desktopEntry;  // OrvaneDesktopEntry of a wrapper bundle
  std::optional<std::string> executable;    // CFBundleExecutable
};

// Reads the bundle at path (a folder ending in ".app" in any letter case). The text
// says why it is not a usable application bundle.
std::variant<BundleInfo, std::string> readApplicationBundle(const std::filesystem::path& bundle);

// Where the wrapper bundle of a desktop application lives.
std::filesystem::path wrapperBundlePath(const DesktopApplication& application);

// Writes (or rewrites) the wrapper bundle of application, its Info.plist replaced
// atomically. Gives the bundle's path, or the reason it could not.
std::variant<std::filesystem::path, std::string> writeWrapperBundle(
    const DesktopApplication& application);

// What writing a wrapper bundle adds to the disk, noted before it is written, so that a
// favourite that is not stored after all leaves nothing behind: a bundle or folder
// that was already there is left alone.
class WrapperBundleUndo {
 public:
  explicit WrapperBundleUndo(const std::filesystem::path& bundle);
  // Removes the bundle, and the folders made for it when they are empty, unless they
  // were there before.
  void undo() const;

 private:
  std::vector<std::filesystem::path> made_;  // the bundle first, then its missing parents
};

// Removes bundle if it is a wrapper bundle inside wrapperBundlesFolder(); anything
// else is left alone. False when a wrapper bundle could not be removed.
bool removeWrapperBundle(const std::filesystem::path& bundle);

}  // namespace orvane::app
