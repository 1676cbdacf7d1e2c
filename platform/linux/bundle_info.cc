/*
 * Finds and reads the Info.plist of an application bundle and works out the path of its
 * executable. A caller first reads the dictionary, then passes it with the same bundle path to get
 * the executable. Failures come back as readable messages that begin with the path of the
 * Info.plist.
 */
#include "platform/linux/bundle_info.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/regular_file.h"

namespace orvane::linux_platform {

namespace {
constexpr std::size_t maximumInfoSize = std::size_t{1024} * 1024;
}

std::string infoPlistPath(std::string_view bundlePath) {
  // Trailing slashes are dropped, so "/a/X.app//" gives "/a/X.app/Contents/Info.plist".
  std::string path(bundlePath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/Contents/Info.plist";
  return path;
}

std::variant<plist::Value, std::string> readInfoPlist(std::string_view bundlePath) {
  const std::string path = infoPlistPath(bundlePath);
  // A bundle may be reached through a symbolic link (an app linked into place), and its
  // Info.plist may be one too: links are followed, but only to a regular file.
  auto read = readRegularFile(path, maximumInfoSize);
  if (auto* problem = std::get_if<FileProblem>(&read)) {
    if (problem->kind == FileProblem::Kind::missing) {
      return path + " cannot be read: " + std::strerror(ENOENT);
    }
    return path + " " + problem->what;
  }
  auto decoded = plist::decode(std::get<std::vector<std::uint8_t>>(read));
  if (auto* error = std::get_if<plist::Error>(&decoded)) {
    return path + " is not a property list (" + error->message + ")";
  }
  plist::Value& info = std::get<plist::Value>(decoded);
  if (!info.dictionary()) return path + " does not hold a dictionary";
  // info refers into the decoded variant, so the move avoids copying the tree.
  return std::move(info);
}

std::optional<std::string> stringValue(const plist::Value& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  // An absent key and a value of another type give the same empty result.
  if (!value || !value->string()) return std::nullopt;
  return *value->string();
}

// Writes error only when it returns nothing, and does not test whether the file exists.
std::optional<std::string> executablePath(std::string_view bundlePath, const plist::Value& info,
                                          std::string& error) {
  const std::optional<std::string> name = stringValue(info, "CFBundleExecutable");
  if (!name || name->empty()) {
    error = infoPlistPath(bundlePath) + " names no CFBundleExecutable";
    return std::nullopt;
  }
  // The name is joined to a directory, so a slash or ".." could lead outside Contents/MacOS, and a
  // NUL would end the path early in C calls.
  if (name->find('/') != std::string::npos || *name == "." || *name == ".." ||
      name->find('\0') != std::string::npos) {
    error = infoPlistPath(bundlePath) + " names an executable that is not a plain file name";
    return std::nullopt;
  }
  std::string path(bundlePath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/Contents/MacOS/";
  path += *name;
  return path;
}

}  // namespace orvane::linux_platform
