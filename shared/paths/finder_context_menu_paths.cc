#include "shared/paths/finder_context_menu_paths.h"

namespace orvane::FinderContextMenuPaths {

bool isLocalFile(const URL& url) {
  if (!url.isFileURL()) return false;
  const std::optional<std::string> host = url.host();
  if (host && !host->empty() && *host != "localhost") return false;
  if (url.user() || url.password() || url.port() || url.query() || url.fragment()) return false;
  const std::string path = url.path();
  if (path.empty() || path.front() != '/') return false;
  return path.find('\0') == std::string::npos;
}

std::optional<URL> existingDirectory(const URL& url, FileManager& fileManager) {
  if (!isLocalFile(url)) return std::nullopt;
  bool isDirectory = false;
  if (!fileManager.fileExists(url.path(), isDirectory) || !isDirectory) return std::nullopt;
  return url.standardizedFileURL();
}

std::optional<std::string> clipboardText(std::span<const URL> urls) {
  std::optional<std::string> text;
  for (const URL& url : urls) {
    if (!isLocalFile(url)) continue;
    if (text) {
      *text += '\n';
    } else {
      text.emplace();
    }
    *text += url.path();
  }
  return text;
}

}  // namespace orvane::FinderContextMenuPaths
