// Desktop applications through GIO: looking an installed application up by its
// desktop entry ID, starting it, and opening a location with the user's default
// application for it. Launches run GIO's asynchronous launch on a main context of
// their own until it completes, since the `orvane` command has no main loop and
// would otherwise end before a D-Bus activation has even been sent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/status.h"

namespace orvane::app {

struct DesktopApplication {
  std::string identifier;     // the desktop entry ID without ".desktop" ("org.gnome.TextEditor")
  std::string desktopFileId;  // with it ("org.gnome.TextEditor.desktop")
  std::string name;           // its Name, as the user's locale shows it
  std::string executable;     // the program its Exec line starts
};

// The identifier without a trailing ".desktop".
std::string desktopIdentifier(std::string_view idOrDesktopFileId);

// The installed application with that desktop entry ID (with or without ".desktop"),
// or none when there is no such entry or its program is not installed.
std::optional<DesktopApplication> findDesktopApplication(std::string_view id);

// The icon of the desktop entry's application, as g_icon_to_string writes it; none
// when there is no such entry or it has no icon.
std::optional<std::string> desktopApplicationIcon(std::string_view id);

// How long a launch may take to be accepted. Many desktop applications are
// D-Bus-activatable: the launch is their Activate or Open call, which the bus answers
// only once the application has started and taken it.
inline constexpr std::chrono::seconds launchTimeout{5};

// Starts the application of the desktop entry, without files, and waits (at most
// launchTimeout) until the launch has been accepted or has failed: a program has been
// started, or the application has answered its D-Bus call. A failure says why, and
// so does a launch that got no answer in time.
Status launchDesktopApplication(std::string_view id);

// Opens uri with the user's default application for it (a folder: the file manager),
// waiting for the launch as launchDesktopApplication does.
Status openWithDefaultApplication(const std::string& uri);

}  // namespace orvane::app
