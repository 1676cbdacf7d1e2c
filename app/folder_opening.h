// Opening a folder with the user's file manager, for a program that runs a GLib main
// loop (the app's windows): the session's org.freedesktop.FileManager1 service is
// asked to show it (GNOME Files, Dolphin, Nemo and others provide it, started by D-Bus
// activation when needed); without one, the default application for folders
// (inode/directory) is started through GIO's launch that waits until the application
// has taken the folder (desktop_applications.h). The outcome is known only once the
// file manager has answered or the application has been started.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvane::app {

// Called once, on the thread's default main context, with none when the folder was
// handed to a file manager, or with what went wrong.
using FolderOpened = std::function<void(std::optional<std::string> error)>;

// Opens the folder at path (absolute). done is called after this returns, never
// before.
void openFolder(const std::string& path, FolderOpened done);

}  // namespace orvane::app
