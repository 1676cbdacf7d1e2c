/*
 * Resolves a typed path against the home folder, checks what it names and lists folders that could
 * complete it. Both the check and the completion resolve through expandedPath, so they agree on
 * which folder a text means. The file system is only read, and failures give an ordinary result:
 * missing, or no completions.
 */
#include "app/folder_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvane::app {

namespace {

bool onlyBlanks(std::string_view text) {
  return text.find_first_not_of(" \t\n") == std::string_view::npos;
}

}  // namespace

// Only the user's own "~" is expanded: with home /home/a, "~/Docs" gives /home/a/Docs, but "~bob"
// counts as a relative name and gives /home/a/~bob.
std::string expandedPath(std::string_view typed, const std::string& home) {
  std::string path;
  if (typed == "~") {
    path = home;
  } else if (typed.starts_with("~/")) {
    path = home + std::string(typed.substr(1));
  } else {
    path = std::string(typed);
  }
  // The separator is left out when home already ends in "/", so a home of "/" does not give
  // "//name".
  if (!path.starts_with('/')) path = home + (home.ends_with('/') ? "" : "/") + path;
  return path;
}

FolderCheck checkFolder(std::string_view typed, const std::string& home) {
  if (onlyBlanks(typed)) return FolderCheck::empty;
  const std::string path = expandedPath(typed, home);
  // stat would stop at the NUL and check a shorter path than the one typed.
  if (path.find('\0') != std::string::npos) return FolderCheck::missing;
  struct stat status {};
  // stat follows links, so a dangling link is missing. Any other failure, such as a folder on the
  // way that may not be searched, counts as missing too.
  if (::stat(path.c_str(), &status) != 0) return FolderCheck::missing;
  return S_ISDIR(status.st_mode) ? FolderCheck::folder : FolderCheck::notAFolder;
}

std::vector<std::string> folderCompletions(std::string_view typed, const std::string& home,
                                           std::size_t limit, std::size_t examined) {
  std::vector<std::string> completions;
  if (typed.empty() || typed == "~" || typed.find('\0') != std::string_view::npos)
    return completions;
  // "~/Do" splits into the folder "~/" and the prefix "Do"; "Do" alone has no folder part and is
  // looked for in home.
  const auto slash = typed.rfind('/');
  // Without a "/", the name is completed inside home, as a relative path is read.
  const std::string_view typedFolder =
      slash == std::string_view::npos ? std::string_view() : typed.substr(0, slash + 1);
  const std::string_view prefix = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
  const std::string folder = typedFolder.empty() ? home : expandedPath(typedFolder, home);

  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return completions;
  // On success the stream owns the descriptor and closedir closes it; on failure it has to be
  // closed separately.
  DIR* directory = ::fdopendir(descriptor);
  if (!directory) {
    ::close(descriptor);
    return completions;
  }
  const bool showHidden = prefix.starts_with('.');
  std::size_t seen = 0;
  while (const dirent* entry = ::readdir(directory)) {
    // Counted before any filter, so the bound covers all entries read, including "." and "..", and
    // not just matches.
    if (++seen > examined) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.starts_with('.') && !showHidden) continue;
    if (!name.starts_with(prefix)) continue;
    bool isFolder = entry->d_type == DT_DIR;
    // The entry type settles most cases without a stat. Links need one to see their target, and so
    // do file systems that report no type.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      isFolder = ::fstatat(descriptor, entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
    }
    if (!isFolder) continue;
    // Built from the text as typed, so "~/Do" completes to "~/Documents/" and the "~" stays.
    completions.push_back(std::string(typedFolder) + std::string(name) + "/");
  }
  ::closedir(directory);
  // Sorted before cutting, since readdir has no useful order; the limit then keeps the
  // alphabetically first matches.
  std::sort(completions.begin(), completions.end());
  if (completions.size() > limit) completions.resize(limit);
  return completions;
}

}  // namespace orvane::app
