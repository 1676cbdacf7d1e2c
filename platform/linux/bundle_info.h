// Reading a bundle's Contents/Info.plist, as the Linux services need it to start an
// app's executable, to tell the app wrappers of desktop applications from real app
// bundles, and to load an extension's module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/property_list.h"

namespace orvane::linux_platform {

// The key of an app wrapper's Info.plist that names the desktop entry it stands for
// ("org.gnome.TextEditor" for org.gnome.TextEditor.desktop).
inline constexpr std::string_view desktopEntryKey = "OrvaneDesktopEntry";

// "<bundlePath>/Contents/Info.plist".
std::string infoPlistPath(std::string_view bundlePath);

// The bundle's Info.plist as a dictionary, or a sentence fragment saying why it could
// not be read ("/x.app/Contents/Info.plist cannot be read: No such file or
// directory", "/x.app/Contents/Info.plist is a FIFO"). Only a regular file of at most
// 1 MiB is read, and opening it never blocks.
std::variant<plist::Value, std::string> readInfoPlist(std::string_view bundlePath);

// The string under key in a dictionary, or none.
std::optional<std::string> stringValue(const plist::Value& dictionary, std::string_view key);

// The bundle's executable, "<bundlePath>/Contents/MacOS/<CFBundleExecutable>", or none
// with why in `error`. The name must be a plain file name (no "/", not "." or "..").
std::optional<std::string> executablePath(std::string_view bundlePath, const plist::Value& info,
                                          std::string& error);

}  // namespace orvane::linux_platform
