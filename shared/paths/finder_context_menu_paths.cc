#include "shared/paths/finder_context_menu_paths.h"

#include <string_view>

namespace orvane::FinderContextMenuPaths {

bool isLocalFile(const URL& url) {
  if (!url.isFileURL()) return false;
  if (url.hasUser() || url.hasPassword() || url.hasPort() || url.hasQuery() || url.hasFragment()) {
    return false;
  }
  // Read on the encoded text, and decoded only when it holds an escape: a parsed URL
  // holds no raw NUL, and without escapes its decoded text is the encoded text.
  const std::string_view host = url.percentEncodedHost();
  if (!host.empty() && host != "localhost") {
    if (host.find('%') == std::string_view::npos || url.host() != "localhost") return false;
  }
  if (!url.pathHasEscape()) return url.percentEncodedPath().starts_with('/');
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
