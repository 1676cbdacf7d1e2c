// What every file manager's module does around its own API: finding and starting the
// host when the file manager loads it, naming locations as Finder would, naming the
// entries it makes, and the list of menu providers to tell when menus have changed.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/core/file_manager.h"
#include "hosts/core/host.h"
#include "hosts/core/host_pasteboard.h"
#include "platform/appkit/menu.h"
#include "platform/foundation/url.h"

namespace orvane::hosts {

// The host for the module that holds entryPoint (a function of the module), with the
// clipboard of the process when it runs GTK, or null after logging why Orvane adds no
// items. builtIn is the app bundle used when neither ORVANE_APP_BUNDLE nor the module's
// own location names one. menusChanged as for Host::start.
std::shared_ptr<Host> startModuleHost(const FileManager& fileManager, const void* entryPoint,
                                      const std::filesystem::path& builtIn,
                                      std::function<void()> menusChanged);
// The same with the clipboard of a file manager whose toolkit is not GTK (or null).
std::shared_ptr<Host> startModuleHost(const FileManager& fileManager, const void* entryPoint,
                                      const std::filesystem::path& builtIn,
                                      std::function<void()> menusChanged,
                                      std::unique_ptr<HostPasteboard> pasteboard);

// The URL Finder would report for a location: a file URL built from the local path
// (a folder's ending in "/"), anything else (a file URI naming another machine too)
// exactly as the file manager names it. None for a null or empty URI.
std::optional<URL> locationURL(const char* uri, bool isDirectory);

// The unique name of the entry for an item: from its tag, or for an item without one
// (a submenu's holder or a separator), from a number of its own. File managers name the
// item's action after it.
class EntryName {
 public:
  explicit EntryName(const MenuItem& item);
  const char* c_str() const { return text_; }

 private:
  // The longer prefix, a sign and the digits of the largest 64-bit value, and the NUL.
  char text_[13 + 1 + 20 + 1];
};

// The icon of an item as file managers take it (an icon name or an absolute path), or
// null when it has none.
const char* entryIcon(const MenuItem& item);

// The menu providers a file manager made (one in practice), to tell when menus have
// changed. Each is held while it is told: a handler may release it.
class Providers {
 public:
  void add(void* provider) { providers_.push_back(provider); }
  void remove(void* provider);
  // Calls tell(provider) for each.
  void tellAll(void (*tell)(void* provider)) const;

 private:
  std::vector<void*> providers_;  // GObjects, not held
};

}  // namespace orvane::hosts
