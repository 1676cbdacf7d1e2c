// FinderContextMenuPaths: stateless tests and conversions on file URLs.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/url.h"

namespace orvane::FinderContextMenuPaths {

// True for a plain path on this machine: a file URL whose host is absent, empty or
// exactly "localhost"; with no user, password, port, query or fragment (present but
// empty counts as present); whose decoded path begins with "/" and holds no NUL.
// Never touches the file system.
bool isLocalFile(const URL& url);

// The standardised URL of an existing directory (a final symbolic link followed), or
// none for a missing path, a non-directory, or a URL that is not a local file (the
// file manager is then not asked).
std::optional<URL> existingDirectory(const URL& url,
                                     FileManager& fileManager = FileManager::defaultManager());

// The decoded paths of the local-file URLs, in order, joined by "\n" with none after
// the last; none when no URL qualifies.
std::optional<std::string> clipboardText(std::span<const URL> urls);

}  // namespace orvane::FinderContextMenuPaths
