#include "platform/linux/bundle_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/process.h"

namespace orvane::linux_platform {

namespace {
constexpr std::size_t maximumInfoSize = std::size_t{1024} * 1024;
}

std::string infoPlistPath(std::string_view bundlePath) {
  std::string path(bundlePath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/Contents/Info.plist";
  return path;
}

std::variant<plist::Value, std::string> readInfoPlist(std::string_view bundlePath) {
  const std::string path = infoPlistPath(bundlePath);
  process::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return path + " cannot be read: " + std::strerror(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return path + " is not a regular file";
  }
  if (static_cast<std::uint64_t>(status.st_size) > maximumInfoSize) return path + " is too large";
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return path + " cannot be read: " + std::strerror(errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  auto decoded = plist::decode(bytes);
  if (auto* error = std::get_if<plist::Error>(&decoded)) {
    return path + " is not a property list (" + error->message + ")";
  }
  plist::Value& info = std::get<plist::Value>(decoded);
  if (!info.dictionary()) return path + " does not hold a dictionary";
  return std::move(info);
}

std::optional<std::string> stringValue(const plist::Value& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (!value || !value->string()) return std::nullopt;
  return *value->string();
}

std::optional<std::string> executablePath(std::string_view bundlePath, const plist::Value& info,
                                          std::string& error) {
  const std::optional<std::string> name = stringValue(info, "CFBundleExecutable");
  if (!name || name->empty()) {
    error = infoPlistPath(bundlePath) + " names no CFBundleExecutable";
    return std::nullopt;
  }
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
