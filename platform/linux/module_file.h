// The check an extension's module passes before the host loads it. dlopen maps a
// module's segments straight from the file: a truncated file makes the first touch of
// a missing page raise SIGBUS, which would bring down the host (GNOME Files with it).
#pragma once

#include <optional>
#include <string>

namespace orvane::linux_platform {

// Modules larger than this are refused; a real extension takes a few megabytes.
inline constexpr std::size_t maximumModuleSize = std::size_t{256} * 1024 * 1024;

// Why the file at path must not be loaded, or none: it must be a regular file owned by
// the user or root that neither its group nor others may write, an ELF shared object
// of this build's class, byte order and machine, whose program headers, section
// headers and every segment and section with file content lie inside the file. The
// text follows the path ("is cut short: …").
std::optional<std::string> unloadableModule(const std::string& path);

}  // namespace orvane::linux_platform
