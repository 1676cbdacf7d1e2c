/*
 * Maps a type to its bundle: dladdr finds the module holding the type_info object, realpath
 * resolves its name, and a walk up that path, on text alone, picks the folder.
 */
#include "platform/linux/linux_bundle_locator.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace orvane::linux_platform {

namespace {

std::string realPath(const char* path) {
  // Given a null buffer, realpath allocates its result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path, nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string bundlePathForModule(std::string_view modulePath) {
  std::string_view folder = modulePath;
  const std::size_t last = folder.find_last_of('/');
  folder = last == std::string_view::npos ? std::string_view("/") : folder.substr(0, last);
  // "/m.so" leaves an empty prefix, which means the root.
  if (folder.empty()) folder = "/";
  // "/a/X.appex/bin/m.so" tries "/a/X.appex/bin", then returns "/a/X.appex". Without a match the
  // walk stops below the root and folder, left unchanged, is returned.
  for (std::string_view candidate = folder; candidate.size() > 1;) {
    if (candidate.ends_with(".appex")) return std::string(candidate);
    const std::size_t slash = candidate.find_last_of('/');
    if (slash == std::string_view::npos || slash == 0) break;
    candidate = candidate.substr(0, slash);
  }
  return std::string(folder);
}

std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) != 0 && info.dli_fname && info.dli_fname[0] != '\0') {
    std::string path = realPath(info.dli_fname);
    // An absolute name that does not resolve is kept as given; a relative one yields "".
    if (path.empty() && info.dli_fname[0] == '/') path = info.dli_fname;
    return path;
  }
  // The main program is not always named by dladdr.
  return realPath("/proc/self/exe");
}

Bundle LinuxBundleLocator::bundleForClass(const std::type_info& cls) {
  const std::string module = modulePathOf(&cls);
  const std::string folder = module.empty() ? std::string("/") : bundlePathForModule(module);
  std::optional<URL> url = URL::fileURL(folder, true);
  if (!url) url = URL::fileURL("/", true);
  return Bundle(std::move(*url));
}

}  // namespace orvane::linux_platform
