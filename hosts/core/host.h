// Host: a file manager in Finder's place, whatever its extension API. It owns the Linux
// platform and the extension loaded from the app bundle, reports what the file manager
// shows a menu for through the FinderSync controller, asks the extension for that menu
// and delivers picks. Each file manager's module only converts: its file infos to URLs
// in, the `Menu` to its items out (gobject_menu.h), its activation back to `pick`.
//
// Besides playing Finder it looks after what a file manager cannot see for itself:
// - The first right-click: with no configuration stored at all (no preference file),
//   it starts the containing app once ("<app> status", detached, its output to
//   /dev/null), which stores one with the menu switched on, and logs that it did. A
//   file that exists but cannot be read is the person's to repair: it is logged once
//   and starts nothing.
// - Menus Nautilus keeps: it watches the shared preference file and reports every
//   change (and the end of the app it started) through `menusChanged`, so that the
//   file manager asks for its menus again.
// - Failures of a pick: what the platform could not do (no clipboard, an app that
//   could not be started) and a request the extension could not send (it lies outside
//   an app bundle) are logged with g_warning, each saying how to fix it, and shown
//   once per pick as a desktop notification with the same text. Problems met while a
//   menu is built are only logged. The extension itself stays silent.
//
// File managers call everything on their main thread, which runs the GLib main loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "hosts/core/configuration_watch.h"
#include "hosts/core/desktop_notifier.h"
#include "hosts/core/file_manager.h"
#include "hosts/core/host_pasteboard.h"
#include "platform/appkit/menu.h"
#include "platform/findersync/finder_sync.h"
#include "platform/foundation/url.h"
#include "platform/linux/file_stamp.h"
#include "platform/linux/linux_platform.h"

namespace orvane::hosts {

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

class Host : public std::enable_shared_from_this<Host> {
 public:
  // Loads <appBundle>/Contents/PlugIns/OrvaneFinderSync.appex with a platform whose
  // shared domain is read-only, watches the configuration and, when none is stored,
  // has the app store one. pasteboard, the file manager's own clipboard,
  // may be null (no toolkit in the process: the command-line clipboard tools serve). menusChanged
  // runs on the main loop whenever menus built earlier may no longer be what the extension would
  // build. The text names what is wrong and how to fix it.
  static std::variant<std::shared_ptr<Host>, std::string> start(
      const std::filesystem::path& appBundle, FileManager fileManager,
      std::unique_ptr<HostPasteboard> pasteboard, std::function<void()> menusChanged);

  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The items menu for a selection (the target is the folder that holds it), or none.
  std::shared_ptr<Menu> itemsMenu(std::optional<URL> target, std::vector<URL> selection);
  // The container menu for a folder, or none.
  std::shared_ptr<Menu> backgroundMenu(std::optional<URL> folder);
  // Delivers the pick of an item of a menu this host built.
  void pick(MenuItem& item);

 private:
  class Observer;

  Host(std::filesystem::path appBundle, FileManager fileManager,
       std::unique_ptr<HostPasteboard> pasteboard,
       std::unique_ptr<linux_platform::LinuxPlatform> platform, std::function<void()> menusChanged);
  std::shared_ptr<Menu> menu(MenuKind kind, std::optional<URL> target,
                             std::optional<std::vector<URL>> selection);
  // True when the extension serves location; the monitored folders are read again only
  // after the extension has replaced them.
  bool monitors(const URL& location);
  // The problems the platform met since the last call, logged.
  std::vector<std::string> reportProblems();
  // Starts the app to store a configuration when no preference file exists (once,
  // until the file has been seen again); reports a file that cannot be read (once,
  // until it reads again).
  void checkConfiguration();
  void watchConfiguration();
  void setUpEnded(int waitStatus);

  // Declaration order is destruction order reversed: the extension goes first, the
  // pasteboard and the platform it uses last.
  std::filesystem::path appBundle_;
  FileManager fileManager_;
  std::filesystem::path configurationFile_;  // empty when no home folder is known
  std::function<void()> menusChanged_;
  std::unique_ptr<HostPasteboard> pasteboard_;
  std::unique_ptr<linux_platform::LinuxPlatform> platform_;
  std::unique_ptr<Observer> observer_;  // the platform as the extension is given it
  DesktopNotifier notifier_;
  std::unique_ptr<ConfigurationWatch> watch_;
  bool setUpStarted_ = false;
  bool damageReported_ = false;
  // The configuration file as it was when its readability was last checked; none
  // after it was found absent.
  std::optional<linux_platform::FileStamp> checkedStamp_;
  std::optional<linux_platform::LoadedExtension> extension_;
  std::optional<MonitoredFolders> monitored_;
  std::uint64_t monitoredGeneration_ = 0;  // of the controller's directories, for monitored_
};

}  // namespace orvane::hosts
