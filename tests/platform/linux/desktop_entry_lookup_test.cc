// The desktop entry lookup against GIO's own: one tree of XDG data folders, made before
// GLib reads the environment, and for each ID the answer of g_desktop_app_info_new.
#include "platform/linux/desktop_entry_lookup.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linux_test_support.h"

namespace orvane::linux_platform {

// GoogleTest finds this through the namespace of DesktopEntry, so it has to stay outside the
// unnamed namespace below.
void PrintTo(const DesktopEntry& entry, std::ostream* out) {
  *out << entry.path << " (icon \"" << entry.icon << "\")";
}

namespace {

using linux_test::TemporaryFolder;
using linux_test::writeFile;

// The group stays open at the end: callers append further keys, so each piece they pass must end
// in a newline.
std::string entry(const std::string& lines) {
  return "[Desktop Entry]\nType=Application\nName=Sample\n" + lines;
}
// Exec names a program that exists, so that only the keys a caller adds can keep the entry from
// loading. The icon tells which folder's copy was found.
std::string application(const std::string& icon) {
  return entry("Exec=/bin/true %U\nIcon=" + icon + "\n");
}

// All tests share one tree, and each compares the lookup with GIO or with paths in that tree. GLib
// keeps the data folders it first read from the environment, so a tree per test would not be seen;
// tests must leave the shared one unchanged.
class DesktopEntryLookupTest : public ::testing::Test {
 protected:
  // $XDG_DATA_HOME is <root>/home, $XDG_DATA_DIRS <root>/first:<root>/second, and the
  // program "orvane-sample-tool" is on PATH.
  static void SetUpTestSuite() {
    // GoogleTest may call this again in the same process, as with --gtest_repeat. The first tree
    // must then stay, since GLib already uses its paths.
    if (root_) return;
    root_ = TemporaryFolder::untilExit();  // GLib holds on to the paths
    ::setenv("XDG_DATA_HOME", (*root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (*root_ / "first:" + *root_ / "second").c_str(), 1);
    linux_test::writeScript(*root_ / "bin/orvane-sample-tool", "exit 0\n");
    // The old value is copied before setenv replaces it, and the new folder goes in front of it.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (*root_ / "bin:" + path).c_str(), 1);

    // The division binds before the plus, so the name is appended to a string that ends in a
    // slash. A name may hold slashes itself; nothing here makes the parent folders, so writeFile
    // has to.
    const auto home = [](const std::string& name, const std::string& text) {
      writeFile(*root_ / "home/applications/" + name, text);
    };
    const auto first = [](const std::string& name, const std::string& text) {
      writeFile(*root_ / "first/applications/" + name, text);
    };
    const auto second = [](const std::string& name, const std::string& text) {
      writeFile(*root_ / "second/applications/" + name, text);
    };
    home("plain.desktop", application("accessories-text-editor"));
    home("shadowed.desktop", application("mine"));
    first("shadowed.desktop", application("system"));
    // Hidden=true in the first folder ends the search with no entry, although the next folder has
    // one that loads.
    home("hidden.desktop", application("mine") + "Hidden=true\n");
    first("hidden.desktop", application("system"));
    // A TryExec program that does not exist keeps this copy from loading, so the search goes on
    // and the answer has the icon "system".
    home("missing-tryexec.desktop", application("mine") + "TryExec=/nonexistent/tool\n");
    first("missing-tryexec.desktop", application("system"));
    home("missing-program.desktop", entry("Exec=/nonexistent/tool %F\n"));
    first("missing-program.desktop", application("system"));
    home("bad-exec.desktop", entry("Exec=\"unterminated\n"));
    first("bad-exec.desktop", application("system"));
    home("link-type.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    first("link-type.desktop", application("system"));
    // The entry itself is complete, but another group stands before it. The fallback is in the
    // last folder, so a search that goes on has to pass through the first one too.
    home("other-group.desktop", "[Other]\nA=b\n" + application("mine"));
    second("other-group.desktop", application("second"));
    // The first folder whose entry loads decides, even when it hides the entry.
    home("hidden-later.desktop", entry("TryExec=/nonexistent/tool\n"));
    // The copy in home fails on its TryExec, this one loads and is hidden, so the third copy must
    // not be reached.
    first("hidden-later.desktop", application("system") + "Hidden=true\n");
    second("hidden-later.desktop", application("second"));
    home("no-display.desktop", application("mine") + "NoDisplay=true\n");
    // Both keys give a bare program name, which is found only through the PATH set above.
    home("on-path.desktop", entry("TryExec=orvane-sample-tool\nExec=orvane-sample-tool %U\n"));
    home("not-on-path.desktop", entry("Exec=orvane-no-such-tool\n"));
    home("empty-exec.desktop", entry("Exec=\nIcon=mine\n"));
    // Cleaning the path drops the doubled slash, the "." and the pair "hicolor/..", which leaves
    // /usr/share/icons/x.png.
    home("icon-path.desktop", application("/usr/share//icons/./hicolor/../x.png"));
    // An icon name, unlike a path, loses its image suffix: "sample.png" becomes "sample". The next
    // entry has ".svg" in the middle, where a search for the suffix anywhere would cut wrongly.
    home("icon-suffix.desktop", application("sample.png"));
    home("icon-svg-name.desktop", application("sample.svg.old"));
    home("icon-none.desktop", entry("Exec=/bin/true\n"));
    home("icon-localised.desktop", application("plain") + "Icon[xx]=other\n");
    home("icon-translated-only.desktop", entry("Exec=/bin/true\nIcon[C]=translated\n"));
    home("icon-dot.desktop", application(".dotted"));
    home("icon-empty.desktop", application(""));
    // Subfolders stand for the '-' of an ID.
    home("kde/viewer.desktop", application("kde"));
    // An empty folder on the way to a-b-c.desktop: the lookup must enter it, find no "b" and go on
    // to the next data folder.
    std::filesystem::create_directories(*root_ / "home/applications/a");
    first("a/b/c.desktop", application("deep"));
    // The folder's own name holds a '-', so x-y-z.desktop leads here only if the first '-' is kept
    // and the second one splits.
    home("x-y/z.desktop", application("dashed-folder"));
    // One ID fits a flat file here and a nested file in the last data folder, so the order of the
    // data folders decides.
    home("flat-and-deep.desktop", application("flat"));
    second("flat/and-deep.desktop", application("deep"));
    // A folder whose name ends in ".desktop" is an entry that does not load.
    home("folder.desktop/inner.desktop", application("inner"));
    first("folder.desktop", application("system"));
    std::filesystem::create_directories(*root_ / "home/applications/dir.desktop");
    first("dir.desktop", application("system"));
    // Outside every applications folder, so no ID reaches it.
    writeFile(*root_ / "home/outside.desktop", application("outside"));
    home("no-suffix", application("mine"));
    // The target has no ".desktop" suffix and lies outside the applications folders, so only
    // following the link can reach it.
    writeFile(*root_ / "second/target.txt", application("linked"));
    std::filesystem::create_symlink(*root_ / "second/target.txt",
                                    *root_ / "home/applications/link.desktop");
    // The target is not created, so the link exists by name but cannot be opened; the copy in the
    // next folder is the fallback.
    std::filesystem::create_symlink(*root_ / "nowhere",
                                    *root_ / "home/applications/dangling.desktop");
    first("dangling.desktop", application("system"));
    // A FIFO where an entry is expected: GIO would wait on it for ever, so it is never
    // asked; the lookup passes over it as over a folder.
    ASSERT_EQ(::mkfifo((*root_ / "home/applications/fifo.desktop").c_str(), 0600), 0);
    first("fifo.desktop", application("system"));
  }

  static std::string path(const std::string& relative) { return *root_ / relative; }

  // GIO's answer, as the lookup gives its own.
  static std::optional<DesktopEntry> gioAnswer(const std::string& id) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return std::nullopt;
    // The file name belongs to info, so it has to be read before the unref below.
    DesktopEntry answer{g_desktop_app_info_get_filename(info), ""};
    // The icon is borrowed and needs no unref. An entry without one leaves the empty string set
    // above.
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
      // This gives a themed icon's name or a file icon's path, in a new string that must be freed;
      // it can be null.
      gchar* text = g_icon_to_string(icon);
      answer.icon = text ? text : "";
      g_free(text);
    }
    g_object_unref(info);
    return answer;
  }

 private:
  // Set once by SetUpTestSuite and not deleted here, so the tree outlasts the fixture objects and
  // GLib's use of its paths.
  inline static TemporaryFolder* root_ = nullptr;
};

TEST_F(DesktopEntryLookupTest, GivesGiosAnswerForEveryID) {
  // Some IDs would reach a real file if each '-' simply became a slash: "..-outside.desktop" would
  // turn into "../outside.desktop", and ".-plain.desktop" into "./plain.desktop". fifo.desktop
  // must stay out of this list, since GIO would block on it.
  const char* const ids[] = {"plain.desktop",
                             "shadowed.desktop",
                             "hidden.desktop",
                             "missing-tryexec.desktop",
                             "missing-program.desktop",
                             "bad-exec.desktop",
                             "link-type.desktop",
                             "other-group.desktop",
                             "hidden-later.desktop",
                             "no-display.desktop",
                             "on-path.desktop",
                             "not-on-path.desktop",
                             "empty-exec.desktop",
                             "icon-path.desktop",
                             "icon-suffix.desktop",
                             "icon-svg-name.desktop",
                             "icon-none.desktop",
                             "icon-localised.desktop",
                             "kde-viewer.desktop",
                             "a-b-c.desktop",
                             "x-y-z.desktop",
                             "flat-and-deep.desktop",
                             "folder.desktop",
                             "folder.desktop-inner.desktop",
                             "dir.desktop",
                             "link.desktop",
                             "dangling.desktop",
                             "..-outside.desktop",
                             ".-plain.desktop",
                             "no-suffix",
                             "kde/viewer.desktop",
                             "/plain.desktop",
                             "missing.desktop",
                             "kde-missing.desktop",
                             "-plain.desktop",
                             ".desktop",
                             ""};
  for (const std::string id : ids) {
    EXPECT_EQ(lookUpDesktopEntry(id).entry, gioAnswer(id)) << id;
  }
  // The answers themselves, so that a GIO that changed its mind shows here too.
  EXPECT_EQ(lookUpDesktopEntry("shadowed.desktop").entry,
            (DesktopEntry{path("home/applications/shadowed.desktop"), "mine"}));
  EXPECT_EQ(lookUpDesktopEntry("hidden.desktop").entry, std::nullopt);
  EXPECT_EQ(lookUpDesktopEntry("missing-tryexec.desktop").entry,
            (DesktopEntry{path("first/applications/missing-tryexec.desktop"), "system"}));
  EXPECT_EQ(lookUpDesktopEntry("a-b-c.desktop").entry,
            (DesktopEntry{path("first/applications/a/b/c.desktop"), "deep"}));
  EXPECT_EQ(lookUpDesktopEntry("icon-path.desktop").entry->icon, "/usr/share/icons/x.png");
  EXPECT_EQ(lookUpDesktopEntry("icon-suffix.desktop").entry->icon, "sample");
}

TEST_F(DesktopEntryLookupTest, PassesOverWhatIsNotARegularFileWithoutWaiting) {
  // As GIO passes over the folder named dir.desktop.
  ASSERT_EQ(gioAnswer("dir.desktop"),
            (DesktopEntry{path("first/applications/dir.desktop"), "system"}));
  // Opening a FIFO for reading normally waits for a writer, so a lookup that did so would hang
  // here instead of failing.
  EXPECT_EQ(lookUpDesktopEntry("fifo.desktop").entry,
            (DesktopEntry{path("first/applications/fifo.desktop"), "system"}));
}

TEST_F(DesktopEntryLookupTest, RefusesIDsThatCannotNameAnEntry) {
  using namespace std::string_literals;
  // The refusal must come from the form of the ID, not from a missing file: cut at its NUL, the
  // second ID names plain.desktop, and the two with slashes lead to entries that exist. The s
  // suffix keeps the NULs in the strings.
  for (const std::string& id : {"plain\0.desktop"s, "plain.desktop\0"s, "kde/viewer.desktop"s,
                                "../applications/plain.desktop"s, "plain"s}) {
    EXPECT_EQ(lookUpDesktopEntry(id).entry, std::nullopt) << id;
  }
}

TEST_F(DesktopEntryLookupTest, NamesEveryFolderAndFileTheAnswerDependsOn) {
  const auto consulted = [](const std::string& id) {
    std::vector<std::string> paths;
    for (const ConsultedFile& file : lookUpDesktopEntry(id).consulted) paths.push_back(file.path);
    return paths;
  };
  // Order counts: each folder comes before the file tried in it. The copy that failed to load is
  // listed because a change to it could alter the answer; the second data folder is absent because
  // the search ended before it.
  EXPECT_EQ(consulted("missing-tryexec.desktop"),
            (std::vector<std::string>{
                path("home/applications"), path("home/applications/missing-tryexec.desktop"),
                path("first/applications"), path("first/applications/missing-tryexec.desktop")}));
  // The subfolders looked into, where an entry made later would be found first.
  EXPECT_EQ(consulted("a-b-c.desktop"),
            (std::vector<std::string>{path("home/applications"), path("home/applications/a"),
                                      path("first/applications"), path("first/applications/a"),
                                      path("first/applications/a/b"),
                                      path("first/applications/a/b/c.desktop")}));
  // Files that do not exist are not listed; their folders stand for them, as a new entry would
  // have to appear there.
  EXPECT_EQ(consulted("missing.desktop"),
            (std::vector<std::string>{path("home/applications"), path("first/applications"),
                                      path("second/applications")}));
  const std::vector<ConsultedFile> files = lookUpDesktopEntry("plain.desktop").consulted;
  // The folder comes first and the entry second, so the size must hold before index 1 is read. The
  // tree has not changed since the lookup, so a stamp taken now must equal the recorded one.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].stamp, FileStamp::of(path("home/applications/plain.desktop")));
}

}  // namespace
}  // namespace orvane::linux_platform
