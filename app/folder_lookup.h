// What Go to Folder… makes of a typed path: "~" expanded, relative paths taken from
// the home folder, the folder names that complete what is typed, and whether the
// path names a folder that can be opened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

// "~" and a leading "~/" stand for home; anything else is kept. A path that is not
// absolute after that is taken from home.
std::string expandedPath(std::string_view typed, const std::string& home);

enum class FolderCheck {
  folder,      // an existing folder (a link to one counts)
  empty,       // nothing but blanks was typed
  missing,     // nothing is there
  notAFolder,  // something is there, but not a folder
};

// Whether the typed path names a folder; the expanded path is expandedPath's.
FolderCheck checkFolder(std::string_view typed, const std::string& home);

// The texts that complete typed to a folder inside the folder it names so far: the
// typed text up to its last "/", then each matching folder name and a "/", sorted.
// The last component matches by prefix, in the letter case typed; folders whose names
// start with "." are offered only once a "." is typed. At most `limit` completions,
// from the first `examined` entries of the folder, so a huge folder stays quick.
std::vector<std::string> folderCompletions(std::string_view typed, const std::string& home,
                                           std::size_t limit = 200, std::size_t examined = 10000);

}  // namespace orvane::app
