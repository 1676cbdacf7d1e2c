// Desktop applications through GIO: looking an installed application up by its
// desktop entry ID, starting it, and opening a location with the user's default
// application for it.
#pragma once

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

// Starts the application of the desktop entry, without files.
Status launchDesktopApplication(std::string_view id);

// Opens uri with the user's default application for it (a folder: the file manager).
Status openWithDefaultApplication(const std::string& uri);

}  // namespace orvane::app
