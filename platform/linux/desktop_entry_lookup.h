// Looking up an installed desktop application by its desktop entry ID, with the answer
// g_desktop_app_info_new gives, but by reading only the files that can hold that ID.
// GIO's own lookup first lists every folder of desktop entries in full (each XDG data
// folder's applications/ tree, every file stat'ed) and starts monitors on a thread of
// its own: a cost that a program asking for a few entries once should not pay.
//
// The rule, as GIO's index has it:
// - The folders are "applications" in g_get_user_data_dir(), then in each of
//   g_get_system_data_dirs(), in that order.
// - Under a folder, the file <sub>/<name>.desktop has the ID "<sub>-<name>.desktop": each
//   '-' of an ID may stand for a subfolder. A subfolder whose name ends in ".desktop"
//   counts as an entry, not a subfolder. When one folder holds the ID in two ways
//   (kde-foo.desktop and kde/foo.desktop), GIO keeps whichever its directory listing
//   gives last; here the name with fewer subfolders wins.
// - The first folder whose entry loads decides: a hidden entry (Hidden=true) there means
//   no application, even when a later folder has one. An entry that does not load (not
//   a regular file, not an application, its TryExec or Exec program not found on PATH,
//   an Exec line that does not parse) is passed over for the next folder. NoDisplay
//   does not matter.
// - An ID holding '/' or NUL, or not ending in ".desktop", names no entry.
//
// Files are opened without blocking, and only regular files of at most 1 MiB owned by
// the user or root are read: a FIFO or a device where an entry is expected is passed
// over like a directory (GIO's own lookup would wait on a FIFO for ever).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/file_stamp.h"

namespace orvane::linux_platform {

// An installed desktop application's entry.
struct DesktopEntry {
  std::string path;  // the file it was read from
  // Its icon in g_icon_to_string form, as GIO's application info gives it; "" when the
  // entry names none.
  std::string icon;
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// A file or folder an answer was made from, with its stamp from before it was read.
struct ConsultedFile {
  std::string path;
  FileStamp stamp;
};

struct DesktopEntryAnswer {
  // None: no folder holds the ID in an entry that loads, or the first that does hides it.
  std::optional<DesktopEntry> entry;
  // Every folder and file the answer depends on: while they all keep their stamps, so
  // does the answer (as long as the programs on PATH stay).
  std::vector<ConsultedFile> consulted;
};

// The folders desktop entries are looked up in, in order.
std::vector<std::string> desktopEntryFolders();

// The application of desktop entry ID `id` ("org.gnome.TextEditor.desktop") in folders.
DesktopEntryAnswer lookUpDesktopEntry(std::string_view id, const std::vector<std::string>& folders);
DesktopEntryAnswer lookUpDesktopEntry(std::string_view id);

}  // namespace orvane::linux_platform
