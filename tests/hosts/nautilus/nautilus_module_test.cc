// The GNOME Files module loaded as Nautilus loads it (orvane-nautilus-loader), with a
// configuration folder, data folders and PATH of the test's own, no display, and the
// app bundle of this build (or a copy of it whose app records what it is sent).
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/url.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct Entry {
  int depth;
  std::string label;
  std::string name;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct LoaderRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
  std::vector<Entry> entries;
};

std::vector<Entry> parse(const std::string& out) {
  std::vector<Entry> entries;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("timing ")) continue;
    const auto indent = line.find_first_not_of(' ');
    const auto tab = line.find('\t');
    if (indent == std::string::npos || tab == std::string::npos) continue;
    const auto nameEnd = line.find('\t', tab + 1);
    entries.push_back(
        {static_cast<int>(indent / 2), line.substr(indent, tab - indent),
         line.substr(tab + 1, nameEnd == std::string::npos ? nameEnd : nameEnd - tab - 1)});
  }
  return entries;
}

std::vector<std::string> labels(const std::vector<Entry>& entries) {
  std::vector<std::string> result;
  for (const Entry& entry : entries)
    result.push_back(std::string(2 * static_cast<std::size_t>(entry.depth), ' ') + entry.label);
  return result;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Waits for a file that a program started in the background writes.
std::optional<std::string> awaitFile(const fs::path& path) {
  for (int i = 0; i < 100; ++i) {
    if (fs::exists(path)) return readFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

class NautilusModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-nautilus-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    files_ = root_ / "files";
    fs::create_directories(files_ / "Folder");
    fs::create_directories(files_ / "Tool.app" / "Contents");
    fs::create_directories(root_ / "bin");
    writeFile(files_ / "a.txt", "a");
    writeFile(files_ / "b c.txt", "b");
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Saves a configuration as the containing app does.
  void save(bool enabled, const std::string& languageCode,
            std::vector<FinderFavoriteApp> favourites = {}) {
    FilePreferences preferences(root_ / "config" / "orvane" / "preferences");
    ASSERT_TRUE(FinderContextMenuStore::save(
        FinderContextMenuSettings(enabled, std::move(favourites)), languageCode,
        FinderContextMenuStore::preferenceDomain, preferences));
  }

  UUID storedToken() {
    FilePreferences preferences(root_ / "config" / "orvane" / "preferences");
    auto configuration =
        FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
    EXPECT_TRUE(configuration);
    return configuration ? configuration->token() : UUID::random();
  }

  FinderFavoriteApp favourite(const std::string& identifier, const std::string& name) {
    const fs::path bundle = root_ / "apps" / (name + ".app");
    fs::create_directories(bundle / "Contents");
    return FinderFavoriteApp(identifier, name, *URL::fileURL(bundle.string(), true));
  }

  // A copy of this build's app bundle (with its extension and its GNOME Files module)
  // whose executable records its arguments and its standard input in <root>/app-record.
  fs::path recordingApp() {
    const fs::path app = root_ / "Recording.app";
    const fs::path built = ORVANE_TEST_APP_BUNDLE;
    fs::create_directories(app / "Contents" / "PlugIns");
    fs::copy(built / "Contents" / "Info.plist", app / "Contents" / "Info.plist");
    fs::copy(built / "Contents" / "PlugIns" / "OrvaneFinderSync.appex",
             app / "Contents" / "PlugIns" / "OrvaneFinderSync.appex", fs::copy_options::recursive);
    fs::create_directories(app / "Contents" / "Library");
    fs::copy(built / "Contents" / "Library" / "Nautilus", app / "Contents" / "Library" / "Nautilus",
             fs::copy_options::recursive);
    writeFile(app / "Contents" / "MacOS" / "orvane",
              "#!/bin/sh\n"
              "record=\"$ORVANE_TEST_ROOT/app-record\"\n"
              "{ printf 'args:'; printf ' %s' \"$@\"; printf '\\n'; cat; } > \"$record.part\"\n"
              "mv \"$record.part\" \"$record\"\n",
              true);
    return app;
  }

  // A clipboard tool on PATH that stores what it is given in <root>/<name>-record.
  void fakeClipboardTool(const std::string& name) {
    writeFile(root_ / "bin" / name,
              "#!/bin/sh\ncat > \"$ORVANE_TEST_ROOT/" + name +
                  "-record.part\"\n"
                  "mv \"$ORVANE_TEST_ROOT/" +
                  name + "-record.part\" \"$ORVANE_TEST_ROOT/" + name + "-record\"\n",
              true);
  }

  LoaderRun load(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> argv = {ORVANE_NAUTILUS_LOADER, module_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);

    gchar** env = g_get_environ();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "ORVANE_FAKE_GDK_CLIPBOARD"}) {
      env = g_environ_unsetenv(env, name);
    }
    const std::map<std::string, std::string> defaults = {
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_DATA_DIRS", (root_ / "data-dirs").string()},
        {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
        {"ORVANE_APP_BUNDLE", ORVANE_TEST_APP_BUNDLE},
        {"ORVANE_TEST_ROOT", root_.string()},
    };
    for (const auto& [name, value] : defaults)
      env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
    for (const auto& [name, value] : environment) {
      env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
    }

    LoaderRun run;
    gchar* out = nullptr;
    gchar* err = nullptr;
    GError* error = nullptr;
    int waitStatus = 0;
    const bool ran = g_spawn_sync(nullptr, args.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &out, &err, &waitStatus, &error);
    g_strfreev(env);
    EXPECT_TRUE(ran) << (error ? error->message : "");
    if (error) g_error_free(error);
    run.out = out ? out : "";
    run.err = err ? err : "";
    g_free(out);
    g_free(err);
    run.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    run.entries = parse(run.out);
    return run;
  }

  std::string path(const std::string& name) const { return (files_ / name).string(); }

  fs::path root_;
  fs::path files_;
  fs::path module_ = ORVANE_NAUTILUS_MODULE;
};

const std::vector<std::string> englishMenu = {"Copy File Path", "Go to Folder…", "Open in Terminal",
                                              "Hide Hidden Files", "Show Hidden Files"};
const std::vector<std::string> chineseMenu = {"复制文件路径", "前往…", "在终端中打开",
                                              "隐藏隐藏文件", "显示隐藏文件"};
const std::vector<std::string> englishRemoteMenu = {"Go to Folder…", "Hide Hidden Files",
                                                    "Show Hidden Files"};

TEST_F(NautilusModuleTest, OffersTheMenusForFilesFoldersAndAppBundles) {
  struct Case {
    const char* language;
    bool background;
    std::vector<std::string> locations;  // names under files_, or URIs
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"en", false, {"a.txt", "b c.txt"}, englishMenu},
      {"zh", false, {"a.txt", "b c.txt"}, chineseMenu},
      {"en", false, {"Folder"}, englishMenu},
      {"zh-Hans", false, {"Folder"}, chineseMenu},
      {"en", false, {"Tool.app"}, englishMenu},
      {"ZH_tw", false, {"Tool.app"}, chineseMenu},
      {"en", true, {"Folder"}, englishMenu},
      {"zh", true, {"Folder"}, chineseMenu},
      {"en", true, {"Tool.app"}, englishMenu},
      // Not local: reported as they are, and the extension drops them.
      {"en", true, {"sftp://example.com/home/"}, englishRemoteMenu},
      {"en", false, {"sftp://example.com/home/notes.txt"}, englishRemoteMenu},
      {"zh",
       false,
       {"sftp://example.com/home/notes.txt"},
       {"前往…", "隐藏隐藏文件", "显示隐藏文件"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.language + " " + c.locations.front());
    save(true, c.language);
    std::vector<std::string> arguments;
    if (c.background) arguments.push_back("--background");
    for (const std::string& location : c.locations) {
      arguments.push_back(location.find("://") == std::string::npos ? path(location) : location);
    }
    const LoaderRun run = load(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(labels(run.entries), c.expected) << run.out << run.err;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(NautilusModuleTest, FavouritesBecomeASubmenuAndEveryItemIsNamedByItsTag) {
  save(true, "zh",
       {favourite("org.example.Editor", "Editor"), favourite("org.example.Mail", "邮件")});
  const LoaderRun run = load({"--background", path("Folder")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> expected = {"常用应用",     "  Editor",    "  邮件",
                                             "复制文件路径", "前往…",       "在终端中打开",
                                             "隐藏隐藏文件", "显示隐藏文件"};
  EXPECT_EQ(labels(run.entries), expected) << run.out << run.err;

  std::vector<std::string> names;
  for (const Entry& entry : run.entries) {
    if (entry.label == "常用应用") {
      EXPECT_TRUE(entry.name.starts_with("Orvane::")) << entry.name;
      continue;
    }
    EXPECT_TRUE(entry.name.starts_with("Orvane::tag-")) << entry.name;
    EXPECT_EQ(std::find(names.begin(), names.end(), entry.name), names.end()) << entry.name;
    names.push_back(entry.name);
  }
}

TEST_F(NautilusModuleTest, RepeatedRequestsReleaseWhatEachOneMade) {
  // Every request makes its items anew and Nautilus releases them: under the sanitizers
  // a double release or a leak of an item's pick shows on the error output.
  save(true, "en", {favourite("org.example.Editor", "Editor")});
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--background", path("Folder")},
        std::vector<std::string>{path("a.txt"), path("b c.txt")}}) {
    SCOPED_TRACE(arguments.back());
    const LoaderRun once = load(arguments);
    ASSERT_EQ(once.exitStatus, 0) << once.err;
    ASSERT_FALSE(once.entries.empty()) << once.err;
    arguments.insert(arguments.end(), {"--repeat", "20"});
    const LoaderRun repeated = load(arguments);
    EXPECT_EQ(repeated.exitStatus, 0) << repeated.err;
    EXPECT_EQ(repeated.err, "");
    EXPECT_EQ(labels(repeated.entries), labels(once.entries));
    EXPECT_NE(repeated.out.find("timing calls=20 "), std::string::npos) << repeated.out;
  }
}

TEST_F(NautilusModuleTest, OffersNothingWhenSwitchedOffOrUnconfigured) {
  // No configuration stored yet.
  LoaderRun run = load({"--background", path("Folder")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  save(false, "en");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--background", path("Folder")},
        std::vector<std::string>{path("a.txt")}}) {
    run = load(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "") << arguments.back();
  }
}

TEST_F(NautilusModuleTest, AMissingAppBundleIsReportedOnceAndOffersNothing) {
  save(true, "en");
  const LoaderRun run = load({"--background", path("Folder")},
                             {{"ORVANE_APP_BUNDLE", (root_ / "Missing.app").string()}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Missing.app"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ORVANE_APP_BUNDLE"), std::string::npos) << run.err;
}

TEST_F(NautilusModuleTest, LinkedIntoAnExtensionFolderItLoadsTheBundleThatHoldsIt) {
  save(true, "en");
  const fs::path app = recordingApp();
  module_ = root_ / "extensions-4" / "liborvane-nautilus.so";
  fs::create_directories(module_.parent_path());
  fs::create_symlink(app / "Contents" / "Library" / "Nautilus" / "liborvane-nautilus.so", module_);
  const LoaderRun run = load({"--background", path("Folder"), "--activate", "Open in Terminal"},
                             {{"ORVANE_APP_BUNDLE", ""}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(labels(run.entries), englishMenu) << run.err;
  // The request went to the copy's app, not to the bundle of the build.
  EXPECT_TRUE(awaitFile(root_ / "app-record")) << run.err;
}

TEST_F(NautilusModuleTest, CopyFilePathReachesTheClipboardToolWithoutADisplay) {
  save(true, "en");
  fakeClipboardTool("wl-copy");
  const LoaderRun run = load({path("a.txt"), path("b c.txt"), "--activate", "Copy File Path"},
                             {{"WAYLAND_DISPLAY", "fake"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(awaitFile(root_ / "wl-copy-record"), path("a.txt") + "\n" + path("b c.txt")) << run.err;
}

TEST_F(NautilusModuleTest, CopyFilePathReachesTheGtkClipboardOfTheProcess) {
  save(true, "en");
  fakeClipboardTool("wl-copy");
  const fs::path clipboard = root_ / "gtk-clipboard";
  const LoaderRun run =
      load({"--preload", ORVANE_FAKE_GDK, "--background", path("Folder"), "--activate",
            "Copy File Path"},
           {{"WAYLAND_DISPLAY", "fake"}, {"ORVANE_FAKE_GDK_CLIPBOARD", clipboard.string()}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(clipboard), path("Folder"));
  EXPECT_FALSE(fs::exists(root_ / "wl-copy-record"));
}

TEST_F(NautilusModuleTest, HostRequestsReachTheContainingAppAsRequestURLs) {
  struct Case {
    std::vector<std::string> arguments;
    std::string item;
    FinderContextMenuRequest expected;
  };
  save(true, "en", {favourite("org.example.Editor", "Editor")});
  const fs::path app = recordingApp();
  const UUID token = storedToken();
  const std::vector<Case> cases = {
      {{"--background", path("Folder")},
       "Open in Terminal",
       FinderContextMenuRequest::openTerminal(*URL::fileURL(path("Folder"), true))},
      // A folder is reported as Finder reports it, as a directory URL.
      {{path("Folder")},
       "Open in Terminal",
       FinderContextMenuRequest::openTerminal(*URL::fileURL(path("Folder"), true))},
      // An app bundle is not a folder to open a terminal in: its folder is.
      {{path("Tool.app")},
       "Open in Terminal",
       FinderContextMenuRequest::openTerminal(*URL::fileURL(files_.string(), true))},
      {{path("a.txt")}, "Show Hidden Files", FinderContextMenuRequest::showHiddenFiles(true)},
      {{path("a.txt")}, "Editor", FinderContextMenuRequest::launchFavorite("org.example.Editor")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.item);
    fs::remove(root_ / "app-record");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--activate", c.item});
    const LoaderRun run = load(arguments, {{"ORVANE_APP_BUNDLE", app.string()}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto record = awaitFile(root_ / "app-record");
    ASSERT_TRUE(record) << run.out << run.err;
    // The app is sent "open -" and the request URL on its standard input.
    std::istringstream lines(*record);
    std::string args, url;
    std::getline(lines, args);
    std::getline(lines, url);
    EXPECT_EQ(args, "args: open -");
    const auto parsed = URL::parse(url);
    ASSERT_TRUE(parsed) << url;
    const auto request = FinderContextMenuRequest::fromURL(*parsed, token);
    ASSERT_TRUE(request) << url;
    EXPECT_EQ(*request, c.expected) << url;
  }
}

TEST_F(NautilusModuleTest, FIFOsWhereFilesBelongNeverStallTheMenu) {
  // Each FIFO has no writer: a reader that opened it the blocking way would wait
  // forever, and GNOME Files with it.
  const auto fifo = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  };
  const fs::path preferences = root_ / "config" / "orvane" / "preferences";

  // The shared configuration: no menu, and nothing to say.
  save(true, "en");
  fifo(preferences / "com.orvane.app.finder-menu.plist");
  LoaderRun run = load({"--background", path("Folder")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  fs::remove_all(preferences);

  // A favourite's Info.plist: the favourite is offered all the same.
  const FinderFavoriteApp editor = favourite("org.example.Editor", "Editor");
  save(true, "en", {editor});
  fifo(fs::path(editor.url().path()) / "Contents" / "Info.plist");
  run = load({"--background", path("Folder")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Editor"), std::string::npos) << run.out << run.err;

  // The extension's Info.plist, and the app's, in a copy of the app bundle that holds
  // the module: a warning that names what was found.
  const fs::path app = recordingApp();
  module_ = root_ / "extensions-4" / "liborvane-nautilus.so";
  fs::create_directories(module_.parent_path());
  fs::create_symlink(app / "Contents" / "Library" / "Nautilus" / "liborvane-nautilus.so", module_);
  for (const fs::path& info :
       {app / "Contents" / "Info.plist",
        app / "Contents" / "PlugIns" / "OrvaneFinderSync.appex" / "Contents" / "Info.plist"}) {
    SCOPED_TRACE(info.string());
    const std::string kept = readFile(info);
    fifo(info);
    run = load({"--background", path("Folder"), "--activate", "Open in Terminal"},
               {{"ORVANE_APP_BUNDLE", ""}});
    // Without an extension there is nothing to activate, which the loader reports.
    EXPECT_LT(run.exitStatus, 128) << run.err;
    EXPECT_NE(run.err.find(info.string() + " is a FIFO"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(root_ / "app-record"));
    fs::remove(info);
    writeFile(info, kept);
  }
}

}  // namespace
}  // namespace orvane
