// NautilusHost: GNOME Files in Finder's place. It owns the Linux platform and the
// extension loaded from the app bundle, reports what Nautilus shows a menu for through
// the FinderSync controller, asks the extension for that menu and delivers picks.
//
// Nautilus calls everything on its main thread. Problems the platform meets (no
// clipboard tool, an app that could not be started) are logged with g_warning, each
// saying how to fix it; the extension itself stays silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/appkit/pasteboard.h"
#include "platform/findersync/finder_sync.h"
#include "platform/foundation/url.h"
#include "platform/linux/linux_platform.h"

namespace orvane::nautilus {

// The app bundle to load: $ORVANE_APP_BUNDLE when set, else the Orvane.app that holds
// modulePath after symbolic links are resolved, else builtIn.
std::filesystem::path appBundleLocation(const std::filesystem::path& modulePath,
                                        const std::filesystem::path& builtIn);

// The local folders under which the extension is consulted: the paths of the monitored
// directories that are file URLs.
struct MonitoredFolders {
  explicit MonitoredFolders(const std::unordered_set<URL>& directories);

  // True when location lies in one of the folders (or is one). Locations that are not
  // file URLs count as monitored: the extension judges them itself.
  bool contain(const URL& location) const;

  bool everything = false;  // "/" is among them
  std::vector<std::string> paths;
};

class NautilusHost {
 public:
  // Loads <appBundle>/Contents/PlugIns/OrvaneFinderSync.appex with a platform whose
  // shared domain is read-only. pasteboard (may be null: the command-line tools) must
  // outlive the host. The text names what is wrong and how to fix it.
  static std::variant<std::shared_ptr<NautilusHost>, std::string> start(
      const std::filesystem::path& appBundle, std::unique_ptr<Pasteboard> pasteboard);

  ~NautilusHost();
  NautilusHost(const NautilusHost&) = delete;
  NautilusHost& operator=(const NautilusHost&) = delete;

  // The items menu for a selection (the target is the folder that holds it), or none.
  std::shared_ptr<Menu> itemsMenu(std::optional<URL> target, std::vector<URL> selection);
  // The container menu for a folder, or none.
  std::shared_ptr<Menu> backgroundMenu(std::optional<URL> folder);
  // Delivers the pick of an item of a menu this host built.
  void pick(MenuItem& item);

 private:
  NautilusHost(std::unique_ptr<Pasteboard> pasteboard,
               std::unique_ptr<linux_platform::LinuxPlatform> platform);
  std::shared_ptr<Menu> menu(MenuKind kind, std::optional<URL> target,
                             std::optional<std::vector<URL>> selection);
  // True when the extension serves location; the monitored folders are read again only
  // after the extension has replaced them.
  bool monitors(const URL& location);
  void reportProblems();

  // Declaration order is destruction order reversed: the extension goes first, the
  // pasteboard the platform uses last.
  std::unique_ptr<Pasteboard> pasteboard_;
  std::unique_ptr<linux_platform::LinuxPlatform> platform_;
  std::optional<linux_platform::LoadedExtension> extension_;
  std::optional<MonitoredFolders> monitored_;
  std::uint64_t monitoredGeneration_ = 0;  // of the controller's directories, for monitored_
};

}  // namespace orvane::nautilus
