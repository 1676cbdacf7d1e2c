// LinuxWorkspace: the workspace service on Linux.
//
// Applications. A bundle identifier names a desktop entry ("org.gnome.TextEditor" for
// org.gnome.TextEditor.desktop). Since a favourite's location must be a local ".app"
// bundle, the containing app wraps a desktop application in a small bundle folder of
// its own, "$XDG_DATA_HOME/orvane/Applications/<id>.app", whose Contents/Info.plist
// holds CFBundleIdentifier, CFBundleName and OrvaneDesktopEntry (the desktop entry's
// ID). The application folders searched, in order, are "$XDG_DATA_HOME/orvane/
// Applications", "<dir>/orvane/Applications" for each of $XDG_DATA_DIRS, then the
// host's own (WorkspaceOptions). A bundle identifier finds the first bundle there whose
// CFBundleIdentifier it is: a wrapper counts only while its desktop entry is installed
// (found with its program, as GIO finds it: desktop_entry_lookup.h), a real app bundle
// (such as Orvane.app) always.
//
// Icons come from GIO: a wrapper shows its desktop application's icon, any other file
// the icon GIO gives it. An image's source is the icon's g_icon_to_string form, which
// g_icon_new_for_string turns back into the icon.
//
// Caching. Every menu asks for every favourite, so answers are kept. An answer is given
// again only while the files it came from are unchanged (a bundle's Info.plist, or the
// application folders for "no such application", and the desktop entry files and
// folders a wrapper's lookup read), and all answers are dropped when the desktop entries
// change (GAppInfoMonitor "changed", which GIO sends once something in the process has
// read its own index of them, as a file manager does). The files are looked at (one
// stat each) when an answer is older than WorkspaceOptions::fileCheckInterval, so a
// change on disk is seen within that time (give or take a clock tick of a few ms),
// while a menu asked for right after another makes no system call for its favourites
// at all (a stat alone costs a few µs). Within the interval, every call for one path
// gets the same shared image. Each thread also keeps the answers it was last given, in
// the order it asked for them, with the icon asked for after each application: while
// the cache is unchanged, a menu's favourites are answered from there, without the
// cache's lock or a hash (RecentAnswers).
//
// Main loop. The mount monitor (GUnixMountMonitor "mounts-changed") and the desktop
// entry monitor deliver their signals in the GLib main context that was the thread's
// default when the workspace was made, usually the global default one: the host must
// run that main loop (GNOME Files does) for mount and unmount notifications to be
// posted and for desktop entry changes to be seen. The notifications are posted on the
// thread that runs the loop. The workspace must be destroyed on that thread too.
//
// Opening URLs starts the app's executable detached and hands it the URLs on its
// standard input, never in its arguments or environment, which other users of the
// machine can read (the request URLs carry the token).
//
// Every member is safe to call from several threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/appkit/workspace.h"
#include "platform/foundation/lock.h"
#include "platform/foundation/notification_center.h"
#include "platform/linux/file_stamp.h"
#include "platform/linux/problem_log.h"

namespace orvane::linux_platform {

struct WorkspaceOptions {
  // Folders of application bundles searched after the XDG ones (for example the folder
  // that holds the installed Orvane.app).
  std::vector<std::string> applicationDirectories;
  // When set, openURLs only calls this with a description and starts nothing.
  std::function<void(const std::string&)> dryRunOpen;
  // When set, openURLs waits for the app it started to end, the app writing on the
  // host's standard output, and calls this with the app's wait status: for the
  // command-line Finder, which reports what became of a pick. Otherwise nothing waits
  // for the app (it is reaped in the background): a file manager must never block.
  std::function<void(int waitStatus)> appEnded;
  // How long a cached answer is trusted before its files are looked at again; zero
  // looks at them on every request.
  std::chrono::milliseconds fileCheckInterval{1000};
  // False for a process that never runs a main loop (the command line): no mount or
  // desktop-entry monitor is made, which would cost a thread and GVfs's start-up for
  // signals that could never be delivered, and no workspace notification is posted.
  bool watchChanges = true;
  // The mount points compared on "mounts-changed"; the displayed unix mounts when
  // empty. A seam for tests.
  std::function<std::vector<std::string>()> mountPaths;
};

// The notifications a change of the mount points from `before` to `after` calls for:
// workspaceDidMountNotification when a mount point appeared, then
// workspaceDidUnmountNotification when one went away; none when the set is the same.
std::vector<std::string_view> mountNotifications(const std::vector<std::string>& before,
                                                 const std::vector<std::string>& after);

// The request URL's text with the value of every "token" query item replaced by "…",
// for descriptions and messages.
std::string redactedURL(std::string_view url);

class LinuxWorkspace : public Workspace {
 public:
  // Problems (an app that could not be started) go to problems, which must outlive
  // the workspace.
  LinuxWorkspace(ProblemLog& problems, WorkspaceOptions options = {});
  ~LinuxWorkspace() override;
  LinuxWorkspace(const LinuxWorkspace&) = delete;
  LinuxWorkspace& operator=(const LinuxWorkspace&) = delete;

  NotificationCenter& notificationCenter() override { return notificationCenter_; }
  std::optional<URL> urlForApplication(std::string_view bundleIdentifier) override;
  bool assignURLForApplication(std::string_view bundleIdentifier, URL& url) override;
  // Never null: a file GIO cannot describe gets the icon of its guessed content type.
  // While the answer holds, every call gets the same image.
  std::shared_ptr<const Image> iconForFile(std::string_view path) override;
  // Starts applicationURL's Contents/MacOS/<CFBundleExecutable> as "<exe> open -" in
  // a session of its own, in "/", with the URLs on its standard input, one a line, and
  // does not wait for it (unless WorkspaceOptions::appEnded asks to). Activation is not
  // passed on: Linux has no way to open in the background that every desktop honours,
  // and the app shows no window for a request. The handler, if any, is called before
  // this returns: with none on success, or with the reason, which is also added as a
  // problem (an app that was waited for and failed has said why itself).
  void openURLs(const std::vector<URL>& urls, const URL& applicationURL,
                const WorkspaceOpenConfiguration& configuration,
                CompletionHandler completionHandler) override;

  // The folders searched for application bundles, in order.
  const std::vector<std::string>& applicationDirectories() const { return directories_; }
  // Drops every cached answer, as a change of the desktop entries does.
  void invalidateCaches();

 private:
  struct Watched {
    std::string path;
    FileStamp stamp;
  };
  // What an answer was made from, and when that was last found unchanged.
  struct Provenance {
    std::uint64_t generation = 0;
    std::vector<Watched> watched;
    mutable std::atomic<std::int64_t> checkedAt{0};  // steady clock, nanoseconds
  };
  struct ApplicationAnswer : Provenance {
    std::optional<URL> url;
  };
  struct IconAnswer : Provenance {
    std::string source;
    // The image of source, made with the answer before it is shared (withImage), and
    // never changed after.
    std::shared_ptr<const Image> image;
  };
  // The answers one thread was last given by one workspace, memo of the cache that
  // serves that thread's next request without cacheMutex_ (linux_workspace.cc).
  struct RecentAnswers;
  // An application bundle found in a folder.
  struct FoundBundle {
    std::string path;
    std::optional<std::string> desktopEntry;  // set for the wrapper of a desktop entry
    FileStamp info;                           // its Info.plist when it was read
  };
  // The bundles of one application folder by CFBundleIdentifier (canonical key), as
  // they were when the folder had `stamp`. Checked against the disk only when an
  // answer is not in the cache.
  struct FolderIndex {
    FileStamp stamp;
    std::vector<FoundBundle> all;
    std::map<std::string, std::size_t> byIdentifier;  // index into `all`
    // When the bundles' Info.plist files were last found unchanged (steady clock, ns):
    // the lookups of one menu's favourites check them once, not once per favourite.
    std::int64_t checkedAt = 0;
  };

  // True when the answer may be given again: made since the desktop entries last
  // changed, and its files checked recently or found unchanged now.
  bool stillValid(const Provenance& answer) const;
  // True when the answer may be given again without looking at its files: made since
  // the desktop entries last changed and its files checked within the interval. Reads
  // the clock and nothing else, so that a cache hit can be answered under cacheMutex_.
  // Inlined into every request's path: it is most of what a cache hit costs.
  [[gnu::always_inline]] inline bool recentlyChecked(const Provenance& answer) const;
  // The cached answer for the bundle identifier while it holds, else a fresh one,
  // which is cached. Never null.
  std::shared_ptr<const ApplicationAnswer> applicationAnswer(std::string_view bundleIdentifier);
  std::shared_ptr<ApplicationAnswer> lookUpApplication(std::string_view bundleIdentifier);
  std::shared_ptr<IconAnswer> lookUpIcon(const std::string& path);
  // The answer, with its image made.
  static std::shared_ptr<IconAnswer> withImage(std::shared_ptr<IconAnswer> answer);
  // The calling thread's memo, emptied first when it holds answers of another
  // workspace or of an older state of this one's cache.
  [[gnu::always_inline]] inline RecentAnswers& recentAnswers() const;
  // Marks a change of applications_ or icons_; cacheMutex_ must be held.
  void cacheChanged();
  // The bundle whose identifier has canonical key `key` in folder (whose stamp is
  // given), from the folder's index, which is rebuilt when the folder changed.
  std::optional<FoundBundle> bundleInFolder(const std::string& folder, const FileStamp& stamp,
                                            const std::string& key);
  void mountsChanged();
  void fail(const CompletionHandler& handler, const std::string& problem);

  static void onMountsChanged(void* monitor, void* self);
  static void onApplicationsChanged(void* monitor, void* self);

  ProblemLog& problems_;
  WorkspaceOptions options_;
  std::vector<std::string> directories_;
  NotificationCenter notificationCenter_;

  std::atomic<std::uint64_t> generation_{1};
  // WorkspaceOptions::fileCheckInterval in nanoseconds.
  const std::int64_t checkInterval_;
  // Tells this workspace's answers in a thread's memo from those of a workspace
  // destroyed before it was made (which may have had the same address).
  const std::uint64_t identity_;
  // Counts the changes of applications_ and icons_: a thread's memo holds while it is
  // the same, since every key in the memo then still names the answer it names there.
  // Written under cacheMutex_, read without it.
  std::atomic<std::uint64_t> cacheVersion_{0};
  // Guards applications_ and icons_, held for a lookup and a copy, never while the
  // disk is read.
  Lock cacheMutex_;
  // Answers by bundle identifier and by path, found by a view of the text without a
  // copy of it. The texts are short (an identifier, a bundle's path), and the maps are
  // bounded, so a multiply-and-fold over eight bytes at a time serves.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  template <typename Answer>
  using AnswersByText =
      std::unordered_map<std::string, std::shared_ptr<const Answer>, TextHash, std::equal_to<>>;
  AnswersByText<ApplicationAnswer> applications_;
  AnswersByText<IconAnswer> icons_;
  std::mutex indexMutex_;
  std::map<std::string, FolderIndex> folders_;

  // Touched only on the main loop's thread (and in the constructor).
  std::vector<std::string> mountPoints_;
  void* mountMonitor_ = nullptr;
  unsigned long mountHandler_ = 0;
  void* applicationMonitor_ = nullptr;
  unsigned long applicationHandler_ = 0;
};

}  // namespace orvane::linux_platform
