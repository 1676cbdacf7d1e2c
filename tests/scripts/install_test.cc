// scripts/install and scripts/uninstall, run on the finished build into the sandbox's
// home folder and prefixes of their own, with the desktop's real tools (xdg-mime,
// xdg-open, gio, update-desktop-database).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "platform/linux/file_preferences.h"
#include "shared/requests/finder_context_menu_request.h"
#include "shared/requests/finder_hidden_files_preference.h"
#include "tests/app/orvane_harness.h"
#include "tests/platform/linux/linux_test_support.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for running the two scripts as child programs and judging them by exit code, output and
// the files they leave. A test takes snapshot() before install(), checks the result, runs
// uninstall() and expects the same snapshot again, so anything it prepares itself must exist
// before the first snapshot.
class InstallTest : public OrvaneTest {
 protected:
  InstallTest() {
    // Limits the scripts to the system's own tools, so a program elsewhere on the developer's PATH
    // cannot change what they find. The stored configuration is needed too, because requestURL()
    // takes its token from there.
    setEnv("PATH", "/usr/bin:/bin");
    storeConfiguration(FinderContextMenuSettings(true), "en");
  }

  // Without ORVANE_TEST_SOURCE_DIR the scripts are looked up under the current folder, so the test
  // then has to run from the top of the source tree.
  static fs::path script(const std::string& name) {
    const char* source = std::getenv("ORVANE_TEST_SOURCE_DIR");
    return fs::path(source ? source : ".") / "scripts" / name;
  }
  // The build folder that holds Orvane.app.
  static fs::path buildFolder() {
    // Four steps up from build/Orvane.app/Contents/MacOS/orvane: MacOS, Contents, Orvane.app, then
    // the build folder. A change in the bundle's depth has to be matched here.
    return orvaneExecutable().parent_path().parent_path().parent_path().parent_path();
  }

  RunResult install(std::vector<std::string> args = {}) {
    // args is a copy, so putting --build-dir in front leaves the caller's list alone and keeps the
    // caller's own options in their order behind it.
    args.insert(args.begin(), {"--build-dir", buildFolder().string()});
    return runProgram(script("install").string(), args);
  }
  RunResult uninstall(const std::vector<std::string>& args = {}) {
    return runProgram(script("uninstall").string(), args);
  }

  // Every path under the sandbox with its type, mode and contents (a link's target),
  // leaving out the app's own configuration, which an uninstall keeps on purpose.
  std::map<std::string, std::string> snapshot() const {
    // Keyed by path in a sorted map, so two snapshots compare equal whatever order the folders
    // were listed in. Times and owners are not recorded, so a file rewritten with the same
    // contents and mode counts as unchanged.
    std::map<std::string, std::string> entries;
    const fs::path kept = root() / "config" / "orvane";
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::end(it); ++it) {
      if (it->path() == kept) {
        // Skipping the entry alone would still walk into the folder and record its files, so the
        // descent has to be called off as well.
        it.disable_recursion_pending();
        continue;
      }
      struct stat status {};
      // lstat describes a link itself, not what it points to, so a dangling link is recorded too.
      // An entry that can no longer be read is left out.
      if (::lstat(it->path().c_str(), &status) != 0) continue;
      // st_mode carries the file type together with the permission bits, so a changed permission
      // or a folder turned into a link shows up as a difference.
      std::string description = std::to_string(status.st_mode);
      if (S_ISLNK(status.st_mode)) description += " -> " + fs::read_symlink(it->path()).string();
      if (S_ISREG(status.st_mode)) description += " " + readFile(it->path());
      entries[it->path().string()] = description;
    }
    return entries;
  }

  std::string requestURL(const FinderContextMenuRequest& request) const {
    // The URL carries the token of the stored configuration, so the configuration must still be in
    // place when this is called.
    return request.url(storedConfiguration()->token())->absoluteString();
  }
  bool hiddenFilesShown() const {
    // A new FilePreferences for each call, so no object from before the launched program ran can
    // give the answer. A preference that was not set counts as hidden.
    FilePreferences preferences(preferencesFolder());
    return FinderHiddenFilesPreference::visibility(FinderHiddenFilesPreference::preferenceDomain,
                                                   preferences)
        .value_or(false);
  }
  // For an app that a launcher may leave running: a generous bound, not a measurement.
  bool hiddenFilesShownSoon() const {
    return linux_test::eventually([this] { return hiddenFilesShown(); });
  }
  void forgetHiddenFiles() const {
    // Run before a request to show hidden files, so that a value left by an earlier round cannot
    // pass for the request's effect. Removing a file that does not exist is no error.
    fs::remove(preferenceFile(std::string(FinderHiddenFilesPreference::preferenceDomain)));
  }

  // The Exec line of an installed desktop entry.
  static std::string execLine(const fs::path& entry) {
    // Gives the first match with its "Exec=" prefix. A file that cannot be opened gives the empty
    // string, which then fails the comparison in the test.
    std::ifstream in(entry);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("Exec=")) return line;
    return "";
  }
};

TEST_F(InstallTest, ForYouTheHandlerIsRegisteredAndUninstallLeavesTheHomeAsItWas) {
  // Must come before install(), as the scripts inherit the test's environment.
  unsetEnv("XDG_DATA_HOME");  // so that ~/.local/share is searched
  const fs::path home = root() / "home";
  const fs::path entry = home / ".local/share/applications/com.orvane.app.desktop";
  const std::string executable =
      (home / ".local/lib/orvane/Orvane.app/Contents/MacOS/orvane").string();
  struct Row {
    std::string what;
    std::function<void()> prepare;
  };
  // The rows share one home and run in this order: the second adds its files to what the first
  // round's uninstall left.
  const std::vector<Row> rows = {
      {"a home without the folders", [] {}},
      {"folders that hold others' files, and an empty one",
       [&] {
         fs::create_directories(home / ".local/bin");
         // A neighbour in a folder the install also uses. If uninstall removed the whole folder or
         // changed this file, the final snapshot would differ.
         std::ofstream(home / ".local/bin/other-tool") << "#!/bin/sh\n";
         fs::create_directories(home / ".local/lib");
         fs::create_directories(home / ".local/share/applications");
         std::ofstream(home / ".local/share/applications/org.example.Other.desktop")
             << "[Desktop Entry]\nType=Application\nName=Other\nExec=other-tool\n";
         // Another default in the list of handlers. This file lies outside the folder that
         // snapshot() skips, so uninstall has to bring it back to exactly this text.
         std::ofstream(root() / "config/mimeapps.list")
             << "[Default Applications]\ntext/plain=org.example.Other.desktop\n";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.prepare();
    // Taken after prepare(), so the row's own files belong to the state that uninstall must
    // restore.
    const auto before = snapshot();

    const auto installed = install();
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_THAT(installed.out,
                HasSubstr("com.orvane.app.desktop handles "
                          "x-scheme-handler/orvane-finder (xdg-mime and gio agree)"));
    EXPECT_THAT(installed.out, HasSubstr("install: done."));
    EXPECT_THAT(installed.err, Not(HasSubstr("warning")));
    // A plain path stays bare, so that xdg-open without a known desktop, which takes
    // the first word of Exec=, finds the program.
    EXPECT_EQ(execLine(entry), "Exec=" + executable + " open --notify %u");

    // Both tools are asked because each does its own lookup. xdg-mime prints just the entry's name
    // and is compared whole, while gio wraps it in a sentence, so only the end of that line is
    // matched.
    const auto xdgDefault =
        runProgram("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/orvane-finder"});
    EXPECT_EQ(xdgDefault.out, "com.orvane.app.desktop\n");
    const auto gioDefault = runProgram("/usr/bin/gio", {"mime", "x-scheme-handler/orvane-finder"});
    EXPECT_THAT(gioDefault.out, HasSubstr(": com.orvane.app.desktop\n"));

    forgetHiddenFiles();
    const auto opened = runProgram("/usr/bin/xdg-open",
                                   {requestURL(FinderContextMenuRequest::showHiddenFiles(true))});
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    // Looked up once without waiting, so the request must have been carried out by the time
    // xdg-open returns.
    EXPECT_TRUE(hiddenFilesShown());

    const auto removed = uninstall();
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(InstallTest, EveryFileManagerFoundGetsItsModuleAndUninstallTakesEachOut) {
  // Nemo, Thunar and Dolphin are installed (programs on PATH); each file manager's
  // extension folder is one of the sandbox's, not there yet.
  const fs::path programs = root() / "programs";
  fs::create_directories(programs);
  for (const char* name : {"nemo", "thunar", "dolphin"}) {
    std::ofstream(programs / name) << "#!/bin/sh\n";
    // A file made by ofstream is not executable, and a search of PATH would pass over it. The bits
    // are added to those it has, not set in their place.
    fs::permissions(programs / name, fs::perms::owner_all, fs::perm_options::add);
  }
  setEnv("PATH", programs.string() + ":/usr/bin:/bin");
  const std::map<std::string, std::string> folders = {{"nautilus", "Nautilus"},
                                                      {"nemo", "Nemo"},
                                                      {"caja", "Caja"},
                                                      {"thunar", "Thunar"},
                                                      {"dolphin", "Dolphin"}};
  for (const auto& [name, folder] : folders) {
    // For "nemo" this becomes ORVANE_EXTENSION_DIR_NEMO. The whole string is put in capitals,
    // which leaves the prefix as it is.
    std::string variable = "ORVANE_EXTENSION_DIR_" + name;
    std::transform(variable.begin(), variable.end(), variable.begin(), ::toupper);
    setEnv(variable, (root() / "lib" / name / "extensions").string());
  }
  const fs::path prefix = root() / "prefix";
  const auto before = snapshot();

  const auto installed = install({"--prefix", prefix.string(), "--file-managers"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  for (const auto& [name, folder] : folders) {
    SCOPED_TRACE(name);
    const fs::path link = root() / "lib" / name / "extensions" / ("liborvane-" + name + ".so");
    // Three of the programs are made above. The other two depend on the machine running the test,
    // so the expectation follows what is in /usr/bin.
    const bool found =
        name == "nemo" || name == "thunar" || name == "dolphin" || fs::exists("/usr/bin/" + name);
    // is_symlink is false for a path that does not exist, so this also demands that a file manager
    // that was not found gets no link.
    ASSERT_EQ(fs::is_symlink(link), found) << installed.out;
    if (!found) continue;
    const fs::path module = fs::read_symlink(link);
    EXPECT_EQ(module, prefix / "lib/orvane/Orvane.app/Contents/Library" / folder /
                          ("liborvane-" + name + ".so"));
    EXPECT_TRUE(fs::is_regular_file(module));
    // The uninstall below is given only the prefix, not --file-managers, and must still take these
    // links out.
    EXPECT_THAT(readFile(prefix / "lib/orvane/install-record"), HasSubstr(link.string()));
  }
  EXPECT_THAT(installed.out, HasSubstr("restart Thunar to see the menu: thunar -q"));
  EXPECT_THAT(installed.out, HasSubstr("restart Dolphin to see the menu: kquitapp5 dolphin"));

  const auto removed = uninstall({"--prefix", prefix.string()});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_THAT(removed.out, HasSubstr("restart Nemo (nemo -q) to drop the menu"));
  // The extension folders did not exist before, so they and their new parent folders must be gone,
  // not just the links.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(InstallTest, APrefixDesktopsDoNotSearchIsInstalledWithWhatToAdd) {
  const std::string searched = (root() / "sysdata").string();
  // The first name needs quoting only for its space. The second gathers quotes, a dollar sign, a
  // backslash, backticks and other characters that a shell or an Exec= line treats specially.
  for (const std::string name : {"my prefix", "it's \"$HOME\" \\ `here` (#1) ~&;*?<>|"}) {
    SCOPED_TRACE(name);
    const fs::path prefix = root() / name;
    const fs::path entry = prefix / "share/applications/com.orvane.app.desktop";
    const auto before = snapshot();

    auto installed = install({"--prefix", prefix.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_THAT(installed.err,
                HasSubstr("other programs will not find the orvane-finder: URL handler"));
    EXPECT_THAT(installed.err, HasSubstr("export XDG_DATA_DIRS="));
    EXPECT_THAT(installed.out, Not(HasSubstr("install: done.")));
    // Only the simple name has its quoted form spelled out. For the other, launching the entry
    // shows whether the quoting can be undone.
    if (name == "my prefix") {
      EXPECT_EQ(execLine(entry),
                "Exec=\"" + (prefix / "lib/orvane/Orvane.app/Contents/MacOS/orvane").string() +
                    "\" open --notify %u");
    }
    // GLib unquotes Exec= back to the installed program, which carries the request out.
    forgetHiddenFiles();
    const auto launched = runProgram(
        "/usr/bin/gio",
        {"launch", entry.string(), requestURL(FinderContextMenuRequest::showHiddenFiles(true))});
    EXPECT_EQ(launched.exitCode, 0) << launched.err;
    EXPECT_TRUE(hiddenFilesShownSoon());

    // Once the prefix is searched, installing again says so, and one uninstall takes
    // out what both installs made.
    setEnv("XDG_DATA_DIRS", (prefix / "share").string() + ":" + searched);
    installed = install({"--prefix", prefix.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_THAT(installed.out, HasSubstr("offers the orvane-finder: handler to every user"));
    EXPECT_THAT(installed.err, Not(HasSubstr("warning")));

    const auto removed = uninstall({"--prefix", prefix.string()});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(snapshot(), before);
    // Takes the prefix off the search path again, so the next name starts with a prefix that
    // desktops do not search.
    setEnv("XDG_DATA_DIRS", searched);
  }
}

TEST_F(InstallTest, APathNoDesktopCouldStartFromIsRefusedBeforeAnythingIsWritten) {
  const auto before = snapshot();
  // In an Exec= line a percent sign starts a field code, and a line break would end the line. One
  // snapshot serves both names, since neither round may write anything.
  for (const std::string name : {"100%", "new\nline"}) {
    SCOPED_TRACE(name);
    const auto refused = install({"--prefix", (root() / name).string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("choose another --prefix"));
  }
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace orvane::testing
