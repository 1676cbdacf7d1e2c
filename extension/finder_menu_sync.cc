#include "extension/finder_menu_sync.h"

#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/findersync/class_registry.h"
#include "platform/foundation/text.h"
#include "platform/platform.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/paths/finder_context_menu_paths.h"

namespace orvane {

namespace {

constexpr std::string_view performMenuActionSelector = "performMenuAction:";
constexpr std::string_view volumesChangedSelector = "volumesChanged:";
constexpr std::string_view imageVisibilitySelector = "setPreferredImageVisibility:";
constexpr std::string_view imageVisibilityKey = MenuItem::preferredImageVisibilityKey;
constexpr Size favoriteIconSize{16, 16};

// Interned once: every item of every menu shares this name.
const Selector menuAction(performMenuActionSelector);

const ClassRegistration registration(std::string(FinderMenuSync::className),
                                     [](Platform& platform) -> std::unique_ptr<FinderSync> {
                                       return std::make_unique<FinderMenuSync>(platform);
                                     });

// The fixed titles are constants: the items of every menu refer to them instead of
// copying them.
struct Titles {
  MenuTitle favoriteApps;
  MenuTitle copyFilePath;
  MenuTitle goToFolder;
  MenuTitle openInTerminal;
  MenuTitle hideHiddenFiles;
  MenuTitle showHiddenFiles;
};

// "…" is the single character U+2026.
const Titles englishTitles{
    MenuTitle::constant("Favorite Apps"),     MenuTitle::constant("Copy File Path"),
    MenuTitle::constant("Go to Folder…"),     MenuTitle::constant("Open in Terminal"),
    MenuTitle::constant("Hide Hidden Files"), MenuTitle::constant("Show Hidden Files")};
const Titles chineseTitles{
    MenuTitle::constant("常用应用"),     MenuTitle::constant("复制文件路径"),
    MenuTitle::constant("前往…"),        MenuTitle::constant("在终端中打开"),
    MenuTitle::constant("隐藏隐藏文件"), MenuTitle::constant("显示隐藏文件")};

std::optional<URL> localFileOrNone(std::optional<URL> url) {
  if (url && FinderContextMenuPaths::isLocalFile(*url)) return url;
  return std::nullopt;
}

}  // namespace

FinderMenuSync::FinderMenuSync(Platform& platform) : FinderSync(platform) {
  refreshMonitoredDirectories();
  NotificationCenter& center = this->platform().workspace.notificationCenter();
  auto observer = [this](const Notification& notification) { volumesChanged(notification); };
  mountObserver_ = center.addObserver(std::string(workspaceDidMountNotification), observer);
  unmountObserver_ = center.addObserver(std::string(workspaceDidUnmountNotification), observer);
}

FinderMenuSync::~FinderMenuSync() {
  NotificationCenter& center = platform().workspace.notificationCenter();
  center.removeObserver(mountObserver_);
  center.removeObserver(unmountObserver_);
}

bool FinderMenuSync::respondsToSelector(std::string_view selector) const {
  return selector == "init" || selector == "menuForMenuKind:" ||
         selector == performMenuActionSelector || selector == volumesChangedSelector;
}

void FinderMenuSync::perform(std::string_view selector, MenuItem& sender) {
  if (selector == performMenuActionSelector) {
    performMenuAction(sender);
  } else if (selector == volumesChangedSelector) {
    volumesChanged(Notification{});
  }
}

void FinderMenuSync::volumesChanged(const Notification&) { refreshMonitoredDirectories(); }

void FinderMenuSync::refreshMonitoredDirectories() {
  std::vector<URL> volumes =
      platform()
          .fileManager.mountedVolumeURLs(std::nullopt, volumeEnumerationSkipHiddenVolumes)
          .value_or(std::vector<URL>{});
  std::unordered_set<URL> directories;
  directories.insert(URL::fileURL("/", true).value());
  for (URL& volume : volumes) directories.insert(std::move(volume));
  platform().finderSyncController.setDirectoryURLs(std::move(directories));
}

std::shared_ptr<MenuItem> FinderMenuSync::item(MenuTitle title, Command&& command) {
  std::shared_ptr<MenuItem> menuItem = platform().menus.makeItem(title, menuAction, "");
  menuItem->setTarget(this);
  std::int64_t tag = 0;
  {
    std::lock_guard lock(commandLock);
    // The counter stops at its largest value rather than wrap around: a tag is never
    // handed out twice, and items made past that point carry the unregistered tag 0.
    if (nextTag < std::numeric_limits<std::int64_t>::max()) {
      tag = ++nextTag;
      RegisteredCommand& slot = slotFor(tag);
      if (slot) {
        // The evicted command goes back to the caller, who destroys it after the lock
        // is released: a copy command can hold thousands of URLs.
        slot->first = tag;
        slot->second.exchange(command);
      } else {
        slot.emplace(tag, std::move(command));
      }
    }
  }
  menuItem->setTag(tag);
  return menuItem;
}

std::optional<FinderMenuSync::Command> FinderMenuSync::lookup(std::int64_t tag) {
  std::lock_guard lock(commandLock);
  const RegisteredCommand& slot = slotFor(tag);
  if (!slot || slot->first != tag) return std::nullopt;
  return slot->second;
}

std::shared_ptr<Menu> FinderMenuSync::menu(MenuKind kind) {
  if (kind > menuKindContextualMenuForSidebar) return nullptr;
  std::optional<FinderContextMenuConfiguration> configuration = FinderContextMenuStore::load(
      FinderContextMenuStore::preferenceDomain, platform().preferences);
  if (!configuration || !configuration->settings().isEnabled()) return nullptr;

  FinderSyncController& controller = platform().finderSyncController;
  std::optional<URL> target = localFileOrNone(controller.targetedURL());
  std::vector<URL> selection;
  if (kind == menuKindContextualMenuForItems) {
    // The copy command keeps these URLs for as long as the registry keeps it: the
    // vector holds exactly the local files, with no spare capacity.
    selection = controller.selectedItemURLs().value_or(std::vector<URL>{});
    std::erase_if(selection,
                  [](const URL& url) { return !FinderContextMenuPaths::isLocalFile(url); });
    if (selection.size() != selection.capacity()) selection.shrink_to_fit();
  }
  std::optional<URL> directory = contextDirectory(target, selection);
  // Neither the selection nor the target is needed after this: their URLs move into the
  // copy command.
  std::vector<URL> copyTargets = std::move(selection);
  if (copyTargets.empty() && target) copyTargets.push_back(std::move(*target));
  const bool chinese = text::asciiLowercase(configuration->languageCode()).starts_with("zh");
  const Titles& titles = chinese ? chineseTitles : englishTitles;
  // The record was decoded for this menu alone: its favourites' identifiers move into
  // their launch commands.
  std::vector<FinderFavoriteApp> favorites =
      std::move(*configuration).takeSettings().takeFavoriteApps();

  MenuFactory& menus = platform().menus;
  std::shared_ptr<Menu> result = menus.makeMenu();
  result->setAutoenablesItems(false);
  // The holder, two separators and at most five actions.
  result->reserveItems(8);

  if (!favorites.empty()) {
    std::shared_ptr<Menu> submenu = menus.makeMenu(std::string(titles.favoriteApps.text()));
    submenu->setAutoenablesItems(false);
    submenu->reserveItems(favorites.size());
    Workspace& workspace = platform().workspace;
    // One location reused from one favourite to the next: each is copied into the
    // storage of the one before.
    URL location = favorites.front().url();
    std::string decodedPath;  // holds a location's path only when it has escapes
    // The workspace is asked by identifier once the identifier has moved into the
    // registered command: it is read from this copy, made before the move in storage
    // reused from one favourite to the next.
    std::string identifier;
    for (FinderFavoriteApp& app : favorites) {
      // Taking the identifier leaves the name and URL in place.
      const std::string& name = app.name();
      const URL& storedURL = app.url();
      identifier.assign(app.bundleIdentifier());
      std::shared_ptr<MenuItem> appItem =
          item(name, Command::host(FinderContextMenuRequest::launchFavorite(
                         std::move(app).takeBundleIdentifier())));
      if (!workspace.assignURLForApplication(identifier, location)) location = storedURL;
      const std::shared_ptr<const Image> icon = workspace.iconForFile(location.path(decodedPath));
      std::shared_ptr<Image> image = icon ? icon->copy() : nullptr;
      if (image) {
        image->setSize(favoriteIconSize);
        appItem->setImage(std::move(image));
        if (appItem->respondsToSelector(imageVisibilitySelector)) {
          appItem->setValueForKey(imageVisibilityKey, 1);
        }
      }
      submenu->addItem(std::move(appItem));
    }
    std::shared_ptr<MenuItem> holder = menus.makeItem(titles.favoriteApps, std::nullopt, "");
    holder->setSubmenu(std::move(submenu));
    result->addItem(std::move(holder));
    result->addItem(menus.separatorItem());
  }

  if (!copyTargets.empty()) {
    result->addItem(item(titles.copyFilePath, Command::copyPaths(std::move(copyTargets))));
  }
  result->addItem(item(titles.goToFolder, Command::host(FinderContextMenuRequest::goToFolder())));
  if (directory) {
    result->addItem(
        item(titles.openInTerminal,
             Command::host(FinderContextMenuRequest::openTerminal(std::move(*directory)))));
  }
  result->addItem(menus.separatorItem());
  result->addItem(item(titles.hideHiddenFiles,
                       Command::host(FinderContextMenuRequest::showHiddenFiles(false))));
  result->addItem(
      item(titles.showHiddenFiles, Command::host(FinderContextMenuRequest::showHiddenFiles(true))));
  return result;
}

std::optional<URL> FinderMenuSync::contextDirectory(const std::optional<URL>& target,
                                                    const std::vector<URL>& selection) {
  FileManager& fileManager = platform().fileManager;

  // 1. A single selected folder, unless it is an application bundle. Only a read that
  // says "directory" makes it the answer.
  if (selection.size() == 1 && text::asciiLowercase(selection.front().pathExtension()) != "app") {
    const URL& selected = selection.front();
    if (selected.hasDirectoryPath()) return selected;
    const std::optional<URLResourceFlags> flags = fileManager.directoryAndPackageFlags(selected);
    if (flags && flags->isDirectory == true && flags->isPackage != true) return selected;
  }

  // 2. The target, unless a read says it is not a directory or is a package.
  if (target) {
    if (target->hasDirectoryPath()) return target;
    const std::optional<URLResourceFlags> flags = fileManager.directoryAndPackageFlags(*target);
    if (!flags) return target;
    if (flags->isDirectory != false && flags->isPackage != true) return target;
  }

  // 3. The folder of the first selected item, then 4. the target's folder.
  if (!selection.empty()) return selection.front().deletingLastPathComponent();
  if (target) return target->deletingLastPathComponent();
  return std::nullopt;
}

void FinderMenuSync::performMenuAction(MenuItem& sender) {
  const std::optional<Command> command = lookup(sender.tag());
  if (!command) return;
  const std::optional<FinderContextMenuConfiguration> configuration = FinderContextMenuStore::load(
      FinderContextMenuStore::preferenceDomain, platform().preferences);
  if (!configuration || !configuration->settings().isEnabled()) return;

  if (const auto* copy = std::get_if<Command::CopyPaths>(&command->value())) {
    const std::optional<std::string> text = FinderContextMenuPaths::clipboardText(copy->urls);
    if (!text) return;
    Pasteboard& pasteboard = platform().pasteboard;
    pasteboard.clearContents();
    pasteboard.setString(*text, pasteboardTypeString);
    return;
  }

  const auto& host = std::get<Command::Host>(command->value());
  const std::optional<URL> requestURL = host.request.url(configuration->token());
  if (!requestURL) return;
  const std::optional<URL> app = containingApp();
  if (!app) return;
  WorkspaceOpenConfiguration openConfiguration;
  openConfiguration.activates = false;
  platform().workspace.openURLs({*requestURL}, *app, openConfiguration, nullptr);
}

std::optional<URL> FinderMenuSync::containingApp() const {
  const URL extension = platform().bundles.bundleForClass(typeid(*this)).bundleURL();
  const URL parent = extension.deletingLastPathComponent();
  const URL grandparent = parent.deletingLastPathComponent();
  const URL greatGrandparent = grandparent.deletingLastPathComponent();
  if (extension.pathExtension() != "appex") return std::nullopt;
  if (parent.lastPathComponent() != "PlugIns") return std::nullopt;
  if (grandparent.lastPathComponent() != "Contents") return std::nullopt;
  if (greatGrandparent.pathExtension() != "app") return std::nullopt;
  return greatGrandparent;
}

}  // namespace orvane
