/*
 * Tests how a LinuxWorkspace finds the application for an identifier and the icon for a path, and
 * how long it keeps those answers. The tests write desktop entries, wrappers and app bundles into
 * the fixture's folders, ask a workspace, change the disk and ask again. Two things make it look
 * afresh: the file check interval running out, which the tests set to zero or to an hour, and a
 * change of the desktop entries, reported by GIO or by invalidateCaches. File times are moved on
 * by hand after many of the changes, since a rewrite within one clock tick could otherwise go
 * unseen.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/linux_workspace.h"
#include "xdg_applications_fixture.h"

namespace orvane::linux_platform {
namespace {

using linux_test::advanceModificationTime;
using linux_test::infoPlist;
using linux_test::TemporaryFolder;
using linux_test::writeFile;

class WorkspaceApplicationsTest : public linux_test::XdgApplications {
 protected:
  static WorkspaceOptions searching(std::vector<std::string> folders) {
    WorkspaceOptions options;
    options.applicationDirectories = std::move(folders);
    return options;
  }
  // Looks at the files behind a cached answer on every request.
  static WorkspaceOptions checkingEveryTime() {
    WorkspaceOptions options;
    options.fileCheckInterval = std::chrono::milliseconds(0);
    return options;
  }
  // A fixture member outlives the locals of a test body, so the log is still there when a
  // workspace using it is destroyed.
  ProblemLog problems;
};

TEST_F(WorkspaceApplicationsTest, SearchesTheUsersAndTheSystemsApplicationFolders) {
  LinuxWorkspace workspace(problems, searching({"/opt/extra/", "relative"}));
  // The order is the search order: the user's folder, the system's, then the extra ones. The
  // trailing slash of "/opt/extra/" is dropped, and "relative" is left out because it is not an
  // absolute path.
  EXPECT_EQ(workspace.applicationDirectories(),
            (std::vector<std::string>{userApplications(), systemApplications(), "/opt/extra"}));
}

TEST_F(WorkspaceApplicationsTest, AnInstalledDesktopApplicationIsFoundThroughItsWrapper) {
  // Two pieces are needed for a hit: a desktop entry whose program exists, and a wrapper bundle
  // that stands for it. The URL returned is the wrapper's.
  writeDesktopEntry("org.example.Editor", "/bin/true %F");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Editor", "org.example.Editor");
  LinuxWorkspace workspace(problems);
  EXPECT_EQ(workspace.urlForApplication("org.example.Editor"), directoryURL(wrapper));
  // Asked again, the answer comes from the cache and is the same.
  EXPECT_EQ(workspace.urlForApplication("org.example.Editor"), directoryURL(wrapper));
}

TEST_F(WorkspaceApplicationsTest, WithoutAnInstalledApplicationAndABundleThereIsNone) {
  writeDesktopEntry("org.example.Gone", "/nonexistent/gone");  // its program is missing
  writeWrapper(userApplications(), "org.example.Gone", "org.example.Gone");
  writeDesktopEntry("org.example.Bare", "/bin/true");  // no bundle stands for it
  writeWrapper(userApplications(), "org.example.NoEntry", "org.example.NoEntry");
  advanceModificationTime(userApplications());
  LinuxWorkspace workspace(problems);
  // Besides the three incomplete installations, the list holds an unknown identifier, an empty
  // one, and two with a slash, which could lead out of a folder if they were joined to a path as
  // they are.
  for (std::string_view id : {"org.example.Gone", "org.example.Bare", "org.example.NoEntry",
                              "org.example.Unknown", "", "../x", "a/b"}) {
    EXPECT_EQ(workspace.urlForApplication(id), std::nullopt) << id;
  }
}

TEST_F(WorkspaceApplicationsTest, RealAppBundlesAreFoundByTheirIdentifier) {
  TemporaryFolder extra;
  const std::string orvane = writeAppBundle(systemApplications(), "Orvane.app", "com.orvane.app");
  // The upper-case extension must count as an app bundle too.
  const std::string other = writeAppBundle(extra.path(), "Other.APP", "org.example.Other");
  // The user's folder comes first.
  writeAppBundle(systemApplications(), "Mine.app", "org.example.Mine");
  // The same identifier now has a bundle in both folders, and the system's was written first, so
  // the order of creation cannot explain the user's one being chosen.
  const std::string mine = writeAppBundle(userApplications(), "Mine.app", "org.example.Mine");
  advanceModificationTime(userApplications());
  LinuxWorkspace workspace(problems, searching({extra.path()}));
  EXPECT_EQ(workspace.urlForApplication("com.orvane.app"), directoryURL(orvane));
  EXPECT_EQ(workspace.urlForApplication("org.example.Other"), directoryURL(other));
  EXPECT_EQ(workspace.urlForApplication("org.example.Mine"), directoryURL(mine));
}

TEST_F(WorkspaceApplicationsTest, AnswersFollowTheBundlesOnDisk) {
  writeDesktopEntry("org.example.Viewer", "/bin/true");
  LinuxWorkspace workspace(problems, checkingEveryTime());
  // The desktop entry alone is not enough. This also makes the workspace answer "none" once, and
  // that answer must not outlive the wrapper written next.
  EXPECT_EQ(workspace.urlForApplication("org.example.Viewer"), std::nullopt);

  // A wrapper made later is found.
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Viewer", "org.example.Viewer");
  // The new wrapper changes the folder's modification time, but perhaps within the same clock tick
  // as the lookup above; five seconds more make the change visible.
  advanceModificationTime(userApplications());
  EXPECT_EQ(workspace.urlForApplication("org.example.Viewer"), directoryURL(wrapper));
  // Written into a URL that held another, the answer is the same.
  URL location = URL::fileURL("/elsewhere/Other.app", true).value();
  EXPECT_TRUE(workspace.assignURLForApplication("org.example.Viewer", location));
  EXPECT_EQ(location, directoryURL(wrapper));

  // Removed, it is gone, and a URL it would be written into is left alone.
  std::filesystem::remove_all(wrapper);
  advanceModificationTime(userApplications());
  EXPECT_EQ(workspace.urlForApplication("org.example.Viewer"), std::nullopt);
  // On failure the result is false and location keeps its old value, so a caller must test the
  // result before using the URL.
  EXPECT_FALSE(workspace.assignURLForApplication("org.example.Viewer", location));
  EXPECT_EQ(location, directoryURL(wrapper));

  // A bundle whose Info.plist is rewritten in place answers to its new identifier.
  const std::string bundle = writeAppBundle(userApplications(), "Sample.app", "org.example.Before");
  advanceModificationTime(userApplications());
  EXPECT_EQ(workspace.urlForApplication("org.example.Before"), directoryURL(bundle));
  // Rewriting an existing file leaves the time of the folders above it unchanged, so the new
  // identifier can only be noticed by looking at the Info.plist itself.
  writeFile(bundle + "/Contents/Info.plist", infoPlist({{"CFBundleIdentifier", "org.example.After"},
                                                        {"CFBundleExecutable", "run"}}));
  advanceModificationTime(bundle + "/Contents/Info.plist");
  EXPECT_EQ(workspace.urlForApplication("org.example.Before"), std::nullopt);
  EXPECT_EQ(workspace.urlForApplication("org.example.After"), directoryURL(bundle));
}

TEST_F(WorkspaceApplicationsTest, DesktopEntryChangesAreSeenWhenTheEntriesChange) {
  writeDesktopEntry("org.example.Player", "/bin/true");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Player", "org.example.Player");
  advanceModificationTime(userApplications());
  LinuxWorkspace workspace(problems);
  // This first lookup fills the cache, which the next step relies on.
  ASSERT_EQ(workspace.urlForApplication("org.example.Player"), directoryURL(wrapper));

  // The program is uninstalled: the cached answer stands until the desktop entries
  // are known to have changed.
  writeDesktopEntry("org.example.Player", "/nonexistent/player");
  EXPECT_EQ(workspace.urlForApplication("org.example.Player"), directoryURL(wrapper));
  workspace.invalidateCaches();
  // The wrapper is still on disk; the answer is gone because the entry's program no longer exists.
  EXPECT_EQ(workspace.urlForApplication("org.example.Player"), std::nullopt);

  // Reinstalled: GIO's monitor of the desktop entries tells the workspace through the
  // main loop.
  writeDesktopEntry("org.example.Player", "/bin/true");
  EXPECT_TRUE(linux_test::eventually([&] {
    // Runs whatever is pending on the default main context without blocking, as no main loop runs
    // in the test; GIO's change signal would not be delivered otherwise. The lookup is then
    // repeated, for up to 20 seconds, because the notice arrives at no fixed time.
    while (g_main_context_iteration(nullptr, false)) {
    }
    return workspace.urlForApplication("org.example.Player") == directoryURL(wrapper);
  }));
}

TEST_F(WorkspaceApplicationsTest, AWrappersAnswersFollowItsDesktopEntryOnDisk) {
  writeDesktopEntry("org.example.Reader", "/bin/true", "accessories-text-editor");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Reader", "org.example.Reader");
  advanceModificationTime(userApplications());
  LinuxWorkspace workspace(problems, checkingEveryTime());
  ASSERT_EQ(workspace.urlForApplication("org.example.Reader"), directoryURL(wrapper));
  ASSERT_EQ(workspace.iconForFile(wrapper)->source(), "accessories-text-editor");

  // Without a word from GIO's monitor: the entry file itself has changed.
  const std::string entry = path("home/applications/org.example.Reader.desktop");
  // The main context is not iterated in this test, so the workspace has to notice the change from
  // the entry file.
  writeFile(entry,
            "[Desktop Entry]\nType=Application\nName=Reader\nExec=/bin/true\n"
            "Icon=applications-graphics\n");
  advanceModificationTime(entry);
  EXPECT_EQ(workspace.iconForFile(wrapper)->source(), "applications-graphics");
  writeFile(entry, "[Desktop Entry]\nType=Application\nName=Reader\nExec=/bin/true\nHidden=true\n");
  // The step is added to the time of the latest write, so it has to grow. Three quick writes at
  // about time T get T+5, T+10 and T+15; with 5 each time, two of them could end up with the same
  // stamp and the later change would be missed.
  advanceModificationTime(entry, 10);
  // Hidden=true in a desktop entry means that it counts as deleted, although the file and its
  // program are both present.
  EXPECT_EQ(workspace.urlForApplication("org.example.Reader"), std::nullopt);

  // Shown again, it is found again: "not installed" follows the entry too.
  writeFile(entry, "[Desktop Entry]\nType=Application\nName=Reader\nExec=/bin/true\n");
  advanceModificationTime(entry, 15);
  EXPECT_EQ(workspace.urlForApplication("org.example.Reader"), directoryURL(wrapper));
}

TEST_F(WorkspaceApplicationsTest, IconsComeFromGio) {
  writeDesktopEntry("org.example.Painter", "/bin/true", "applications-graphics");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Painter", "org.example.Painter");
  // No desktop entry is written for org.example.NotInstalled, so this wrapper has no application
  // to take an icon from.
  const std::string orphan =
      writeWrapper(userApplications(), "org.example.Orphan", "org.example.NotInstalled");
  TemporaryFolder files;
  writeFile(files / "notes.txt", "hello");
  LinuxWorkspace workspace(problems);

  const auto icon = workspace.iconForFile(wrapper);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->source(), "applications-graphics");
  // 32 by 32 is the size an icon has before a caller changes it.
  EXPECT_EQ(icon->size(), (Size{32, 32}));
  // The image is shared while its answer holds; a caller resizes a copy of it.
  EXPECT_EQ(workspace.iconForFile(wrapper), icon);
  const std::shared_ptr<Image> copy = icon->copy();
  copy->setSize(Size{16, 16});
  EXPECT_EQ(copy->source(), "applications-graphics");
  // Resizing the copy to 16 by 16 must not reach the shared image, which other callers are still
  // given at 32 by 32.
  EXPECT_EQ(workspace.iconForFile(wrapper)->size(), (Size{32, 32}));

  // Even an orphaned wrapper, a missing file and the root folder must get an icon, never null, so
  // callers have a picture for any of these paths.
  for (const std::string& path :
       {orphan, files.path(), files / "notes.txt", files / "missing.txt", std::string("/")}) {
    const auto other = workspace.iconForFile(path);
    ASSERT_NE(other, nullptr) << path;
    ASSERT_FALSE(other->source().empty()) << path;
    // The source has to be text that GIO can turn back into an icon. The call returns null when it
    // cannot, and otherwise a new reference that must be released.
    GIcon* parsed = g_icon_new_for_string(other->source().c_str(), nullptr);
    EXPECT_NE(parsed, nullptr) << path << ": " << other->source();
    if (parsed) g_object_unref(parsed);
  }
}

TEST_F(WorkspaceApplicationsTest, AnIconFollowsItsBundle) {
  writeDesktopEntry("org.example.Writer", "/bin/true", "accessories-text-editor");
  writeDesktopEntry("org.example.Drawer", "/bin/true", "applications-graphics");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Writer", "org.example.Writer");
  LinuxWorkspace workspace(problems, checkingEveryTime());
  EXPECT_EQ(workspace.iconForFile(wrapper)->source(), "accessories-text-editor");
  // The wrapper keeps its place and name but now stands for the other desktop entry, so the icon
  // has to change while the path stays the same.
  writeWrapper(userApplications(), "org.example.Writer", "org.example.Drawer");
  advanceModificationTime(wrapper + "/Contents/Info.plist");
  EXPECT_EQ(workspace.iconForFile(wrapper)->source(), "applications-graphics");
}

TEST_F(WorkspaceApplicationsTest, RecentAnswersAreGivenWithoutLookingAtTheDisk) {
  writeDesktopEntry("org.example.Clock", "/bin/true");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Clock", "org.example.Clock");
  advanceModificationTime(userApplications());
  WorkspaceOptions options;
  // An hour is far longer than the test runs, so no file check falls due and only invalidateCaches
  // can change an answer.
  options.fileCheckInterval = std::chrono::hours(1);
  LinuxWorkspace workspace(problems, options);
  ASSERT_EQ(workspace.urlForApplication("org.example.Clock"), directoryURL(wrapper));
  const std::string icon = workspace.iconForFile(wrapper)->source();

  std::filesystem::remove_all(wrapper);
  advanceModificationTime(userApplications());
  // The wrapper is already deleted. Still getting its URL shows that the answer came from memory,
  // the price of not checking the disk on every request.
  EXPECT_EQ(workspace.urlForApplication("org.example.Clock"), directoryURL(wrapper));
  EXPECT_EQ(workspace.iconForFile(wrapper)->source(), icon);
  // A change of the desktop entries drops every answer.
  workspace.invalidateCaches();
  EXPECT_EQ(workspace.urlForApplication("org.example.Clock"), std::nullopt);
  // With the wrapper gone, the path can no longer lead to the application's icon, so another one
  // is given.
  EXPECT_NE(workspace.iconForFile(wrapper)->source(), icon);
}

// A menu asks for each favourite's application and then its icon, on one thread: the
// answers it gets again come from that thread's memo, and must follow the same rules.
TEST_F(WorkspaceApplicationsTest, MenuRequestsFollowChangesAsOtherRequestsDo) {
  writeDesktopEntry("org.example.Writer", "/bin/true", "accessories-text-editor");
  writeDesktopEntry("org.example.Drawer", "/bin/true", "applications-graphics");
  const std::string wrapper =
      writeWrapper(userApplications(), "org.example.Writer", "org.example.Writer");
  const URL expected = *directoryURL(wrapper);
  // Starts as a valid URL of something else, so the comparison below shows that the call really
  // replaced it.
  URL location = *directoryURL("/");
  {
    LinuxWorkspace workspace(problems, checkingEveryTime());
    // The first round has to find the answers; the other two ask again for what is already known,
    // with the interval at zero, so the files are still checked.
    for (int menu = 0; menu < 3; ++menu) {
      ASSERT_TRUE(workspace.assignURLForApplication("org.example.Writer", location));
      EXPECT_EQ(location, expected);
      EXPECT_EQ(workspace.iconForFile(wrapper)->source(), "accessories-text-editor");
    }
    writeWrapper(userApplications(), "org.example.Writer", "org.example.Drawer");
    advanceModificationTime(wrapper + "/Contents/Info.plist");
    // The application's URL is unchanged here, and only its icon differs. A remembered URL may
    // therefore stay valid while the icon that goes with it must not.
    ASSERT_TRUE(workspace.assignURLForApplication("org.example.Writer", location));
    EXPECT_EQ(workspace.iconForFile(wrapper)->source(), "applications-graphics");
  }

  WorkspaceOptions options;
  options.fileCheckInterval = std::chrono::hours(1);
  // This workspace lives on the same thread as the one destroyed above, but with an hour between
  // checks, so the loop tests the memo without file checks falling due.
  LinuxWorkspace workspace(problems, options);
  std::shared_ptr<const Image> icon;
  for (int menu = 0; menu < 3; ++menu) {
    ASSERT_TRUE(workspace.assignURLForApplication("org.example.Writer", location));
    const auto given = workspace.iconForFile(wrapper);
    EXPECT_EQ(given->source(), "applications-graphics");
    // Within the interval, the same image each time.
    if (icon) {
      // Compares the pointers, not the contents. The first round has nothing to compare with, so
      // the check runs in the second and third.
      EXPECT_EQ(given, icon);
    }
    icon = given;
  }
  std::filesystem::remove_all(wrapper);
  advanceModificationTime(userApplications());
  workspace.invalidateCaches();
  // After the cache is dropped, the thread's own memo must be dropped as well: an answer kept
  // there would still return true for the deleted wrapper.
  EXPECT_FALSE(workspace.assignURLForApplication("org.example.Writer", location));
  EXPECT_NE(workspace.iconForFile(wrapper)->source(), "applications-graphics");
}

// Each workspace answers from what it found itself, even on a thread that asked another
// workspace, since destroyed, the same questions, and once its cache has changed as often.
TEST_F(WorkspaceApplicationsTest, AWorkspaceDoesNotGiveTheAnswersOfOneBeforeIt) {
  writeDesktopEntry("org.example.Viewer", "/bin/true", "accessories-text-editor");
  writeDesktopEntry("org.example.Other", "/bin/true", "applications-graphics");
  TemporaryFolder extra;
  // This wrapper lies in the extra folder, which only the first workspace searches. The other one
  // is in the user's folder, where both look.
  const std::string wrapper =
      writeWrapper(extra.path(), "org.example.Viewer", "org.example.Viewer");
  const std::string other =
      writeWrapper(userApplications(), "org.example.Other", "org.example.Other");
  URL location = *directoryURL("/");
  {
    // The block ends this workspace's life before the next begins. The next may even be placed at
    // the same address, so an address alone would not tell their remembered answers apart.
    LinuxWorkspace withExtra(problems, searching({extra.path()}));
    for (int menu = 0; menu < 2; ++menu) {
      ASSERT_TRUE(withExtra.assignURLForApplication("org.example.Viewer", location));
      EXPECT_EQ(location, directoryURL(wrapper));
      EXPECT_EQ(withExtra.iconForFile(wrapper)->source(), "accessories-text-editor");
    }
  }
  LinuxWorkspace workspace(problems);
  // A successful lookup comes first so that the new workspace has an answer of its own in its
  // cache before it is asked the old question.
  ASSERT_EQ(workspace.urlForApplication("org.example.Other"), directoryURL(other));
  // The desktop entry and the wrapper both still exist, but the wrapper is in a folder this
  // workspace does not search. A result of true could only be the earlier workspace's answer.
  EXPECT_FALSE(workspace.assignURLForApplication("org.example.Viewer", location));
}

}  // namespace
}  // namespace orvane::linux_platform
