/*
 * Connects a file manager's module to the host core. At load it finds the app bundle from the
 * module's own path and starts the host, turning both an error text and an exception into a logged
 * warning and a null result. While a menu is built, locations are converted to URLs on the way in,
 * and item names and icons to C strings on the way out. When menus change, the registered
 * providers are told.
 */
#include "hosts/core/module.h"

#include <dlfcn.h>
#include <glib-object.h>
#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>

#include "hosts/core/gtk_pasteboard.h"
#include "platform/appkit/image.h"

namespace orvane::hosts {

std::shared_ptr<Host> startModuleHost(const FileManager& fileManager, const void* entryPoint,
                                      const std::filesystem::path& builtIn,
                                      std::function<void()> menusChanged) {
  return startModuleHost(fileManager, entryPoint, builtIn, std::move(menusChanged),
                         GtkPasteboard::forCurrentProcess(fileManager));
}

std::shared_ptr<Host> startModuleHost(const FileManager& fileManager, const void* entryPoint,
                                      const std::filesystem::path& builtIn,
                                      std::function<void()> menusChanged,
                                      std::unique_ptr<HostPasteboard> pasteboard) {
  Dl_info self{};
  std::string modulePath;
  // If the lookup fails, the path stays empty and the bundle is chosen from what remains.
  if (dladdr(entryPoint, &self) && self.dli_fname) modulePath = self.dli_fname;
  const auto bundle = appBundleLocation(modulePath, builtIn);
  try {
    auto started = Host::start(bundle, fileManager, std::move(pasteboard), std::move(menusChanged));
    if (auto* why = std::get_if<std::string>(&started)) {
      g_warning("Orvane adds no menu items: %s.", why->c_str());
      return nullptr;
    }
    return std::get<std::shared_ptr<Host>>(std::move(started));
  } catch (const std::exception& error) {
    g_warning("Orvane adds no menu items: the extension failed to start (%s).", error.what());
    return nullptr;
  }
}

std::optional<URL> locationURL(const char* uri, bool isDirectory) {
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  // The URIs file managers give for local files, "file:///" and an encoded path, are
  // re-encoded straight into the URL that decoding them to a file name and encoding
  // that (below) gives. A URI with a "?" or "#" (which GLib versions read differently),
  // or one the direct way refuses, goes the long way, which decides it.
  if (std::strncmp(uri, "file:///", 8) == 0) {
    const char* path = uri + 7;
    // One scan finds both the end and any "?" or "#".
    const std::size_t length = std::strcspn(path, "?#");
    if (path[length] == '\0') {
      if (auto url = URL::fileURLWithEncodedPath({path, length}, isDirectory)) return url;
    }
  }
  if (g_str_has_prefix(uri, "file:")) {
    gchar* hostname = nullptr;
    gchar* path = g_filename_from_uri(uri, &hostname, nullptr);
    const bool local = path && (hostname == nullptr || g_strcmp0(hostname, "localhost") == 0);
    std::optional<URL> url;
    if (local) url = URL::fileURL(path, isDirectory);
    g_free(path);
    g_free(hostname);
    // A local path has its final answer here, even when no URL could be made from it.
    if (local) return url;
  }
  return URL::parse(uri);
}

EntryName::EntryName(const MenuItem& item) {
  static std::atomic<unsigned long> holders{0};
  constexpr std::string_view tagPrefix = "Orvane::tag-";
  constexpr std::string_view holderPrefix = "Orvane::menu-";
  const std::string_view prefix = item.tag() != 0 ? tagPrefix : holderPrefix;
  char* end = std::copy(prefix.begin(), prefix.end(), text_);
  // The counter is shared by the whole process and rises before use, so the first untagged item
  // becomes "Orvane::menu-1", while tag 7 gives "Orvane::tag-7". The last byte is kept for the
  // NUL.
  end = item.tag() != 0 ? std::to_chars(end, text_ + sizeof text_ - 1, item.tag()).ptr
                        : std::to_chars(end, text_ + sizeof text_ - 1, ++holders).ptr;
  *end = '\0';
}

const char* entryIcon(const MenuItem& item) {
  const std::shared_ptr<Image>& image = item.image();
  // An image with an empty source counts as no icon.
  return image && !image->source().empty() ? image->source().c_str() : nullptr;
}

void Providers::remove(void* provider) { std::erase(providers_, provider); }

void Providers::tellAll(void (*tell)(void* provider)) const {
  // Handlers may add or remove providers, which would invalidate a loop over the member list. All
  // are referenced before the first call, so one released by an earlier handler is still valid
  // when its turn comes.
  std::vector<void*> current;
  current.reserve(providers_.size());
  for (void* provider : providers_) current.push_back(g_object_ref(provider));
  for (void* provider : current) {
    tell(provider);
    g_object_unref(provider);
  }
}

}  // namespace orvane::hosts
