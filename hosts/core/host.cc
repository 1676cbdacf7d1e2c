/*
 * Runs the Finder menu extension inside a file manager's process. Host::start checks the bundle,
 * builds the Linux platform, loads the extension against an observed view of it, and then watches
 * and checks the stored configuration. A menu request passes the monitored-folder test, puts
 * target and selection into the controller and asks the extension for its menu. A chosen item
 * comes back through pick, which compares the observer's counters before and after delivery to
 * notice a request that went nowhere. When no configuration is stored, the app is started as a
 * separate process to store one.
 */
#include "hosts/core/host.h"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "platform/foundation/bundle.h"
#include "platform/linux/bundle_info.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/process.h"
#include "platform/platform.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::hosts {

namespace fs = std::filesystem;

namespace {

// The platform's workspace, counting the URLs the extension asks it to open.
class ObservedWorkspace final : public Workspace {
 public:
  explicit ObservedWorkspace(Workspace& base) : base_(base) {}
  NotificationCenter& notificationCenter() override { return base_.notificationCenter(); }
  std::optional<URL> urlForApplication(std::string_view bundleIdentifier) override {
    return base_.urlForApplication(bundleIdentifier);
  }
  bool assignURLForApplication(std::string_view bundleIdentifier, URL& url) override {
    return base_.assignURLForApplication(bundleIdentifier, url);
  }
  std::shared_ptr<const Image> iconForFile(std::string_view path) override {
    return base_.iconForFile(path);
  }
  void openURLs(const std::vector<URL>& urls, const URL& applicationURL,
                const WorkspaceOpenConfiguration& configuration,
                CompletionHandler completionHandler) override {
    // Counted before forwarding, so it records the attempt, whatever the completion handler
    // reports later.
    ++opens;
    base_.openURLs(urls, applicationURL, configuration, std::move(completionHandler));
  }

  // Never reset: pick compares two readings, so only the difference matters.
  std::uint64_t opens = 0;

 private:
  Workspace& base_;
};

// The platform's bundle locator, counting the look-ups and keeping the last answer.
class ObservedBundles final : public BundleLocator {
 public:
  explicit ObservedBundles(BundleLocator& base) : base_(base) {}
  Bundle bundleForClass(const std::type_info& cls) override {
    ++lookups;
    Bundle bundle = base_.bundleForClass(cls);
    // Kept so that pick can name the extension's location in its message.
    last = bundle.bundleURL();
    return bundle;
  }

  std::uint64_t lookups = 0;
  std::optional<URL> last;

 private:
  BundleLocator& base_;
};

}  // namespace

// The platform as the extension is given it: the Linux platform's services, with the
// workspace and the bundle locator observed. The extension looks for its own bundle
// only to find the containing app for a request, so a pick that looked and opened
// nothing is a request that could not be sent.
class Host::Observer {
 public:
  explicit Observer(Platform& base)
      : workspace(base.workspace), bundles(base.bundles), platform{base.fileManager,
                                                                   workspace,
                                                                   base.pasteboard,
                                                                   base.finderSyncController,
                                                                   bundles,
                                                                   base.menus,
                                                                   base.preferences} {}

  // Both observers are declared before platform so that they are constructed before it binds to
  // them. Since platform refers to its sibling members, an Observer must not be copied or moved to
  // another address.
  ObservedWorkspace workspace;
  ObservedBundles bundles;
  Platform platform;  // refers to the two above
};

namespace {

// Where the containing app stores the shared configuration, or empty when no home
// folder is known.
fs::path configurationFileLocation() {
  const fs::path folder = FilePreferences::userFolder();
  // An empty path switches off both the watch and the check, which test for it first.
  if (folder.empty()) return {};
  return folder / (std::string(FinderContextMenuStore::preferenceDomain) + ".plist");
}

// The command that installs Orvane for fileManager.
std::string installCommand(const FileManager& fileManager) {
  return "scripts/install " + fileManager.installOption;
}

// How the person restarts fileManager: "restart <name> (<command>)".
std::string restartAdvice(const FileManager& fileManager) {
  return "restart " + fileManager.name + " (" + fileManager.restart + ")";
}

// Puts a status from wait into words: an exit with code 1 gives "it exited with status 1", an end
// by SIGKILL "it was ended by signal 9".
std::string waitStatusText(int waitStatus) {
  if (WIFEXITED(waitStatus))
    return "it exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus))
    return "it was ended by signal " + std::to_string(WTERMSIG(waitStatus));
  return "it ended abnormally";
}

}  // namespace

// Tries three sources in order: a non-empty ORVANE_APP_BUNDLE, taken as it stands without a check;
// the bundle the module lies in; and builtIn.
std::filesystem::path appBundleLocation(const fs::path& modulePath, const fs::path& builtIn) {
  if (const char* fromEnvironment = std::getenv("ORVANE_APP_BUNDLE");
      fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  std::error_code error;
  // Resolving symlinks first lets a module that is linked into the file manager's extension folder
  // be traced back to its bundle. When the path cannot be resolved, error is set and the search is
  // skipped.
  const fs::path real = fs::canonical(modulePath, error);
  if (!error) {
    // The module inside the bundle: <bundle>.app/Contents/Library/<Host>/liborvane-….so.
    for (fs::path folder = real.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
      // For /opt/Orvane.app/Contents/Library/Caja/m.so the climb tests Caja, Library and then
      // Contents, whose parent ends in .app, and returns /opt/Orvane.app. At the root
      // has_relative_path turns false, which ends the loop.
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
    // The root needs a flag of its own because the prefix test in contain expects a slash right
    // after the root's length: for "/" and "/home" that character is 'h', so nothing would match.
    if (path == "/") everything = true;
    paths.push_back(std::move(path));
  }
}

bool MonitoredFolders::contain(const URL& location) const {
  // A location that is not a file URL passes before the paths are consulted, even when no
  // directory is monitored.
  if (!location.isFileURL() || everything) return true;
  if (paths.empty()) return false;
  const std::string path = location.path();
  for (const std::string& root : paths) {
    // The slash after the prefix keeps the match on whole names: /srv/data covers /srv/data/x but
    // not /srv/database, whose character at index 9 is 'b'. The size test keeps that index in
    // range.
    if (path == root ||
        (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// Returns a running host or the reason there is none. Every failure returns before the
// configuration is watched or checked, so a failed start launches no app.
std::variant<std::shared_ptr<Host>, std::string> Host::start(
    const fs::path& appBundle, FileManager fileManager, std::unique_ptr<HostPasteboard> pasteboard,
    std::function<void()> menusChanged) {
  // Both texts are made now because fileManager is moved into the host below, while the load
  // failure still needs reinstall.
  const std::string reinstall = installCommand(fileManager);
  const std::string restart = restartAdvice(fileManager);
  const fs::path extensionBundle = appBundle / "Contents" / "PlugIns" / "OrvaneFinderSync.appex";
  // With an error code, is_directory answers false for a path it cannot examine instead of
  // throwing.
  std::error_code error;
  if (!fs::is_directory(appBundle, error)) {
    return "the Orvane app bundle " + appBundle.string() + " does not exist. Install Orvane with " +
           reinstall + ", or set ORVANE_APP_BUNDLE to the folder of Orvane.app, then " + restart;
  }
  if (!fs::is_directory(extensionBundle, error)) {
    return "the Orvane app bundle " + appBundle.string() +
           " holds no Contents/PlugIns/OrvaneFinderSync.appex. Reinstall Orvane with " + reinstall +
           ", then " + restart;
  }
  const auto bundleURL = URL::fileURL(extensionBundle.string(), true);
  if (!bundleURL) {
    return "the path of the extension bundle " + extensionBundle.string() +
           " is not absolute. Set ORVANE_APP_BUNDLE to an absolute path";
  }

  linux_platform::Options options;
  options.readOnlyPreferenceDomains.insert(std::string(FinderContextMenuStore::preferenceDomain));
  // The platform gets a bare pointer, read before ownership moves into the host, which must keep
  // the pasteboard for as long as the platform uses it.
  options.pasteboard = pasteboard.get();
  auto platform = std::make_unique<linux_platform::LinuxPlatform>(std::move(options));
  // A shared_ptr owns the host before checkConfiguration runs, because weak_from_this would
  // otherwise yield an empty pointer.
  std::shared_ptr<Host> host(new Host(appBundle, std::move(fileManager), std::move(pasteboard),
                                      std::move(platform), std::move(menusChanged)));

  // The extension is given the observer's platform, not the original, or its opens and look-ups
  // would go uncounted.
  auto loaded = linux_platform::loadExtension(*bundleURL, host->observer_->platform);
  if (auto* why = std::get_if<std::string>(&loaded)) {
    return "the Finder menu extension in " + extensionBundle.string() +
           " could not be loaded: " + *why + ". Rebuild and reinstall Orvane with " + reinstall;
  }
  host->extension_.emplace(std::move(std::get<linux_platform::LoadedExtension>(loaded)));
  host->reportProblems();
  // The watch goes up before the check, so that a file written by the app the check may start
  // falls within it.
  host->watchConfiguration();
  host->checkConfiguration();
  return host;
}

// observer_ is built from platform_, so the class must declare platform_ first: members are
// initialised in declaration order, whatever the order of this list.
Host::Host(fs::path appBundle, FileManager fileManager, std::unique_ptr<HostPasteboard> pasteboard,
           std::unique_ptr<linux_platform::LinuxPlatform> platform,
           std::function<void()> menusChanged)
    : appBundle_(std::move(appBundle)),
      fileManager_(std::move(fileManager)),
      configurationFile_(configurationFileLocation()),
      menusChanged_(std::move(menusChanged)),
      pasteboard_(std::move(pasteboard)),
      platform_(std::move(platform)),
      observer_(std::make_unique<Observer>(platform_->platform())) {}

// Defined here, where Observer is a complete type, as deleting it through a unique_ptr requires.
Host::~Host() = default;

std::shared_ptr<Menu> Host::itemsMenu(std::optional<URL> target, std::vector<URL> selection) {
  // Finder consults the extension only inside its monitored directories: the window's
  // folder decides, or the first item when the selection has no folder (the root).
  const URL* location = target ? &*target : (selection.empty() ? nullptr : &selection.front());
  // An empty selection without a target has no location and gets no menu.
  if (location == nullptr || !monitors(*location)) return nullptr;
  return menu(menuKindContextualMenuForItems, std::move(target), std::move(selection));
}

std::shared_ptr<Menu> Host::backgroundMenu(std::optional<URL> folder) {
  // A folder whose URL is unknown skips the test and the extension is still asked, unlike in
  // itemsMenu.
  if (folder && !monitors(*folder)) return nullptr;
  return menu(menuKindContextualMenuForContainer, std::move(folder), std::nullopt);
}

std::shared_ptr<Menu> Host::menu(MenuKind kind, std::optional<URL> target,
                                 std::optional<std::vector<URL>> selection) {
  // The call menu(kind) carries neither target nor selection; they travel through the controller.
  // Both are set every time, to nothing where there is none, so that no value from the previous
  // menu remains.
  FinderSyncController& controller = platform_->controller();
  controller.setTargetedURL(std::move(target));
  controller.setSelectedItemURLs(std::move(selection));
  auto menu = extension_->instance().menu(kind);
  reportProblems();
  // No menu may mean that nothing is stored yet (or no longer), or nothing readable.
  if (!menu) checkConfiguration();
  return menu;
}

bool Host::monitors(const URL& location) {
  const FinderSyncController& controller = platform_->controller();
  // The generation is read first: directories replaced in between are read again next time.
  const std::uint64_t generation = controller.directoryURLsGeneration();
  // Directories are fetched only on first use or after the generation has moved. If it is read as
  // 4 and the directories change to generation 5 before they are fetched, the new list is stored
  // under 4, and the next call sees 5 and fetches again.
  if (!monitored_ || generation != monitoredGeneration_) {
    monitored_.emplace(controller.directoryURLs());
    monitoredGeneration_ = generation;
  }
  return monitored_->contain(location);
}

// Judges success by side effects that occur before deliverAction returns. If look-ups go from 3 to
// 4 while opens stay at 7, the request counts as unsent; if opens reach 8, it went out. An item
// that looks up no bundle is not judged by this test.
void Host::pick(MenuItem& item) {
  const std::uint64_t lookupsBefore = observer_->bundles.lookups;
  const std::uint64_t opensBefore = observer_->workspace.opens;
  item.deliverAction();
  std::vector<std::string> problems = reportProblems();
  if (pasteboard_) {
    // Taking the failure also clears it, so a later pick does not report it again.
    if (auto failure = pasteboard_->takeFailure()) {
      g_warning("%s", failure->c_str());
      problems.push_back(std::move(*failure));
    }
  }
  if (observer_->bundles.lookups != lookupsBefore && observer_->workspace.opens == opensBefore) {
    // The extension looked for its containing app and sent nothing: it found none.
    const std::optional<URL>& bundle = observer_->bundles.last;
    std::string problem =
        "\"" + item.title() + "\" was not carried out: the extension " +
        (bundle && bundle->isFileURL() ? "at " + bundle->path() + " " : "") +
        "does not lie in the Contents/PlugIns folder of an app bundle (a folder ending in "
        ".app), so its requests cannot reach the app. Reinstall Orvane with " +
        installCommand(fileManager_) + ", or set ORVANE_APP_BUNDLE to the folder of Orvane.app, " +
        "then " + restartAdvice(fileManager_) + ".";
    g_warning("%s", problem.c_str());
    problems.push_back(std::move(problem));
  }
  if (problems.empty()) return;
  // All problems of one pick share a single notification, one to a line.
  std::string body;
  for (const std::string& problem : problems) {
    if (!body.empty()) body += '\n';
    body += problem;
  }
  notifier_.post("Orvane could not carry out “" + item.title() + "”", std::move(body));
}

// Host::start and menu ignore the returned list, so what they find reaches the log alone; pick
// also shows it to the person.
std::vector<std::string> Host::reportProblems() {
  std::vector<std::string> problems = platform_->takeProblems();
  for (const std::string& problem : problems) g_warning("%s", problem.c_str());
  return problems;
}

void Host::watchConfiguration() {
  if (configurationFile_.empty()) return;
  // The callback holds a bare this, which relies on the host owning the watch. A shared_ptr in its
  // place would make host and watch keep each other alive.
  auto started = ConfigurationWatch::start(configurationFile_, [this] {
    // Empty when the file manager's API has no refresh signal, and calling an empty std::function
    // throws.
    if (menusChanged_) menusChanged_();
  });
  if (auto* why = std::get_if<std::string>(&started)) {
    g_warning(
        "menus %s has shown stay as they were after the configuration changes: %s. "
        "Reload the folder (F5) to see a change.",
        fileManager_.name.c_str(), why->c_str());
    return;
  }
  watch_ = std::move(std::get<std::unique_ptr<ConfigurationWatch>>(started));
}

// Runs at start and whenever the extension returns no menu, so it must cost little when nothing
// has changed. A file that is present or unreachable is test-loaded once per stamp; an absent one
// leads to starting the app.
void Host::checkConfiguration() {
  if (configurationFile_.empty()) return;
  struct stat status {};
  // lstat examines the entry itself, so a dangling symlink counts as present and does not start
  // the app. So does a failure such as EACCES, where the file may exist.
  const bool found = ::lstat(configurationFile_.c_str(), &status) == 0;
  // Present (damaged or not) or unreachable, as opposed to absent.
  if (found || errno != ENOENT) {
    // Allows the app to be started again should the file disappear later.
    setUpStarted_ = false;
    // What the extension found is read again only once the file has changed: with the
    // menu switched off, a right-click costs no second load.
    const linux_platform::FileStamp stamp =
        found ? linux_platform::FileStamp::of(status) : linux_platform::FileStamp{};
    // An unreachable file has the default stamp, so repeated failures compare equal and stop here.
    // An empty checkedStamp_ equals no stamp, so the first check always goes on to load.
    if (checkedStamp_ == stamp) return;
    checkedStamp_ = stamp;
    // Present but unreadable: the person's to repair, so it is only reported, once
    // until it reads again.
    const bool readable = FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain,
                                                       observer_->platform.preferences)
                              .has_value();
    // Over four changed states, broken, still broken, repaired and broken again, the warning
    // appears at the first and the last.
    if (!readable && !damageReported_) {
      g_warning(
          "the configuration stored in %s cannot be read, so %s shows no Orvane "
          "items. Run `orvane status` in a terminal to see why.",
          configurationFile_.c_str(), fileManager_.name.c_str());
    }
    damageReported_ = !readable;
    return;
  }
  // Forgotten so that a file that returns is loaded even if its stamp equals the old one.
  checkedStamp_.reset();
  if (setUpStarted_) return;
  // Set before the attempt, so a failure below is not repeated at every right-click while the file
  // stays absent.
  setUpStarted_ = true;

  const std::string fix = " Run `orvane status` once to store one, or reinstall Orvane with " +
                          installCommand(fileManager_) + ".";
  const std::string missing =
      "no configuration is stored yet (" + configurationFile_.string() + " does not exist), and ";
  auto info = linux_platform::readInfoPlist(appBundle_.string());
  if (auto* why = std::get_if<std::string>(&info)) {
    g_warning("%s",
              (missing + "the app that stores one cannot be started: " + *why + "." + fix).c_str());
    return;
  }
  std::string why;
  const auto executable =
      linux_platform::executablePath(appBundle_.string(), std::get<plist::Value>(info), why);
  if (!executable) {
    g_warning("%s",
              (missing + "the app that stores one cannot be started: " + why + "." + fix).c_str());
    return;
  }
  linux_platform::process::SpawnOptions options;
  options.newSession = true;
  auto started = linux_platform::process::spawn({*executable, "status"}, options);
  if (auto* error = std::get_if<std::string>(&started)) {
    g_warning("%s", (missing + *error + "." + fix).c_str());
    return;
  }
  g_message(
      "no configuration was stored: started %s status to store one (the menu switched on, "
      "in your locale's language).",
      executable->c_str());
  // The child may outlive the host, so the callback gets a weak pointer on the heap: it does not
  // prolong the host's life, and lock yields null once the host has gone. GLib calls the last
  // function when it drops the watch, which frees the pointer.
  auto* self = new std::weak_ptr<Host>(weak_from_this());
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, std::get<pid_t>(started),
      [](GPid, gint waitStatus, gpointer data) {
        if (auto host = static_cast<std::weak_ptr<Host>*>(data)->lock()) {
          host->setUpEnded(waitStatus);
        }
      },
      self, [](gpointer data) { delete static_cast<std::weak_ptr<Host>*>(data); });
}

// Success refreshes the menus even if the watch has already told of the new file, because the
// watch may have failed to start. A failure is only logged.
void Host::setUpEnded(int waitStatus) {
  if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) {
    if (menusChanged_) menusChanged_();
    return;
  }
  g_warning("%s",
            ("the app could not store a configuration in " + configurationFile_.string() + " (" +
             waitStatusText(waitStatus) + "). Run `orvane status` in a terminal to see why.")
                .c_str());
}

}  // namespace orvane::hosts
