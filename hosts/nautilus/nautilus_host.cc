/*
 * Finds the app bundle, loads its extension into a platform and passes menu requests and picks to
 * it. start must succeed before there is a host to call, so extension_ is set in every host it
 * returns. A menu request first passes the check against the monitored folders, then menu puts the
 * target and selection into the controller and asks the extension. Problems the platform has
 * gathered are logged after loading, after each menu and after each pick.
 */
#include "hosts/nautilus/nautilus_host.h"

#include <glib.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::nautilus {

namespace fs = std::filesystem;

// The environment's value is returned unchecked; start tests that the folder exists. If modulePath
// cannot be resolved, an empty one for example, the answer is builtIn.
std::filesystem::path appBundleLocation(const fs::path& modulePath, const fs::path& builtIn) {
  if (const char* fromEnvironment = std::getenv("ORVANE_APP_BUNDLE");
      fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  std::error_code error;
  const fs::path real = fs::canonical(modulePath, error);
  if (!error) {
    // The module inside the bundle: <bundle>.app/Contents/…/liborvane-nautilus.so.
    for (fs::path folder = real.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
      // From /opt/Orvane.app/Contents/PlugIns/x.so the walk tries PlugIns, then Contents, whose
      // parent ends in .app, and returns /opt/Orvane.app. The loop stops at the root, which is its
      // own parent.
      if (folder.filename() == "Contents" && folder.parent_path().extension() == ".app") {
        return folder.parent_path();
      }
    }
  }
  return builtIn;
}

MonitoredFolders::MonitoredFolders(const std::unordered_set<URL>& directories) {
  for (const URL& directory : directories) {
    if (!directory.isFileURL()) continue;
    std::string path = directory.path();
    // The root needs a flag: the prefix test in contain looks for a slash after the folder's path,
    // and in "/home" the character after "/" is "h".
    if (path == "/") everything = true;
    paths.push_back(std::move(path));
  }
}

bool MonitoredFolders::contain(const URL& location) const {
  if (!location.isFileURL() || everything) return true;
  if (paths.empty()) return false;
  const std::string path = location.path();
  for (const std::string& root : paths) {
    // The slash test keeps siblings apart: for the folder /home/a, /home/a/b matches, while
    // /home/ab has "b" at index 7 and does not.
    if (path == root ||
        (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::variant<std::shared_ptr<NautilusHost>, std::string> NautilusHost::start(
    const fs::path& appBundle, std::unique_ptr<Pasteboard> pasteboard) {
  const fs::path extensionBundle = appBundle / "Contents" / "PlugIns" / "OrvaneFinderSync.appex";
  std::error_code error;
  if (!fs::is_directory(appBundle, error)) {
    return "the Orvane app bundle " + appBundle.string() +
           " does not exist. Install Orvane with scripts/install --nautilus, or set "
           "ORVANE_APP_BUNDLE to the folder of Orvane.app, then restart GNOME Files "
           "(nautilus -q)";
  }
  if (!fs::is_directory(extensionBundle, error)) {
    return "the Orvane app bundle " + appBundle.string() +
           " holds no Contents/PlugIns/OrvaneFinderSync.appex. Reinstall Orvane with "
           "scripts/install --nautilus, then restart GNOME Files (nautilus -q)";
  }
  const auto bundleURL = URL::fileURL(extensionBundle.string(), true);
  if (!bundleURL) {
    return "the path of the extension bundle " + extensionBundle.string() +
           " is not absolute. Set ORVANE_APP_BUNDLE to an absolute path";
  }

  linux_platform::Options options;
  options.readOnlyPreferenceDomains.insert(std::string(FinderContextMenuStore::preferenceDomain));
  // A plain pointer, taken before ownership moves to the host. The move does not relocate the
  // pasteboard, so the pointer stays valid while the host lives.
  options.pasteboard = pasteboard.get();
  auto platform = std::make_unique<linux_platform::LinuxPlatform>(std::move(options));
  std::shared_ptr<NautilusHost> host(new NautilusHost(std::move(pasteboard), std::move(platform)));

  // The host already owns the platform here, so the extension is loaded against an object that
  // stays in place. If loading fails, the return releases the host with all it owns.
  auto loaded = linux_platform::loadExtension(*bundleURL, host->platform_->platform());
  if (auto* why = std::get_if<std::string>(&loaded)) {
    return "the Finder menu extension in " + extensionBundle.string() +
           " could not be loaded: " + *why +
           ". Rebuild and reinstall Orvane with scripts/install --nautilus";
  }
  host->extension_.emplace(std::move(std::get<linux_platform::LoadedExtension>(loaded)));
  host->reportProblems();
  return host;
}

NautilusHost::NautilusHost(std::unique_ptr<Pasteboard> pasteboard,
                           std::unique_ptr<linux_platform::LinuxPlatform> platform)
    : pasteboard_(std::move(pasteboard)), platform_(std::move(platform)) {}

NautilusHost::~NautilusHost() = default;

std::shared_ptr<Menu> NautilusHost::itemsMenu(std::optional<URL> target,
                                              std::vector<URL> selection) {
  // Finder consults the extension only inside its monitored directories: the window's
  // folder decides, or the first item when the selection has no folder (the root).
  const URL* location = target ? &*target : (selection.empty() ? nullptr : &selection.front());
  // location points into target or selection, so it must be used before the next line moves them.
  // With neither a folder nor an item there is no menu.
  if (location == nullptr || !monitors(*location)) return nullptr;
  return menu(menuKindContextualMenuForItems, std::move(target), std::move(selection));
}

std::shared_ptr<Menu> NautilusHost::backgroundMenu(std::optional<URL> folder) {
  // A missing folder is passed on to the extension, whereas itemsMenu gives up when it has no
  // location.
  if (folder && !monitors(*folder)) return nullptr;
  return menu(menuKindContextualMenuForContainer, std::move(folder), std::nullopt);
}

std::shared_ptr<Menu> NautilusHost::menu(MenuKind kind, std::optional<URL> target,
                                         std::optional<std::vector<URL>> selection) {
  FinderSyncController& controller = platform_->controller();
  // Both values are replaced on every request, so that nothing from an earlier one remains; a
  // background menu passes no selection at all, which is distinct from an empty one.
  controller.setTargetedURL(std::move(target));
  controller.setSelectedItemURLs(std::move(selection));
  auto menu = extension_->instance().menu(kind);
  reportProblems();
  return menu;
}

bool NautilusHost::monitors(const URL& location) {
  const FinderSyncController& controller = platform_->controller();
  // The generation is read first: directories replaced in between are read again next time.
  const std::uint64_t generation = controller.directoryURLsGeneration();
  // monitored_ is tested too, because monitoredGeneration_ starts at 0 and could equal the
  // controller's generation before anything was read.
  if (!monitored_ || generation != monitoredGeneration_) {
    monitored_.emplace(controller.directoryURLs());
    monitoredGeneration_ = generation;
  }
  return monitored_->contain(location);
}

void NautilusHost::pick(MenuItem& item) {
  // An exception from the action passes to the caller, and the logging below is then skipped.
  item.deliverAction();
  reportProblems();
}

void NautilusHost::reportProblems() {
  for (const std::string& problem : platform_->takeProblems()) {
    // The text goes in as an argument, so that a percent sign in a path is not read as a format.
    g_warning("%s", problem.c_str());
  }
}

}  // namespace orvane::nautilus
