// The modules of Nemo, Caja and Thunar and the Dolphin plugin, each loaded as its file
// manager loads it (the orvane-<api>-loader of its API), with a configuration folder, data folders
// and PATH of the test's own, no display and no session bus. Every test runs for each module built.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct FileManager {
  std::string name;  // nemo, caja, thunar or dolphin
  std::string loader;
  std::string module;
};

void PrintTo(const FileManager& fileManager, std::ostream* out) { *out << fileManager.name; }

std::vector<FileManager> builtFileManagers() {
  std::vector<FileManager> found;
  std::istringstream cases(ORVANE_FILE_MANAGERS);
  for (std::string entry; std::getline(cases, entry, '|');) {
    std::istringstream fields(entry);
    FileManager fileManager;
    std::getline(fields, fileManager.name, ',');
    std::getline(fields, fileManager.loader, ',');
    std::getline(fields, fileManager.module, ',');
    found.push_back(fileManager);
  }
  return found;
}

struct LoaderRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// The printed items as "label" lines, indented by two spaces per submenu level; a
// separator is "---".
std::vector<std::string> labels(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    result.push_back(line.substr(0, tab));
  }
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
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(path)) return readFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

class FileManagerModuleTest : public ::testing::TestWithParam<FileManager> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-file-manager-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    files_ = root_ / "files";
    fs::create_directories(files_ / "Folder");
    fs::create_directories(root_ / "bin");
    // Qt wants the runtime folder to exist, and to be the user's alone.
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    writeFile(files_ / "a.txt", "a");
    writeFile(files_ / "b c.txt", "b");
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  bool separators() const { return GetParam().name == "nemo" || GetParam().name == "dolphin"; }
  bool gtk() const { return GetParam().name != "dolphin"; }

  // The menu's labels as this file manager shows them: Nemo and Dolphin keep the
  // separators.
  std::vector<std::string> shown(std::vector<std::string> labels) const {
    if (!separators()) std::erase(labels, "---");
    return labels;
  }

  void save(bool enabled, const std::string& languageCode,
            std::vector<FinderFavoriteApp> favourites = {}) {
    FilePreferences preferences(root_ / "config" / "orvane" / "preferences");
    ASSERT_TRUE(FinderContextMenuStore::save(
        FinderContextMenuSettings(enabled, std::move(favourites)), languageCode,
        FinderContextMenuStore::preferenceDomain, preferences));
  }

  FinderFavoriteApp favourite(const std::string& identifier, const std::string& name) {
    const fs::path bundle = root_ / "apps" / (name + ".app");
    fs::create_directories(bundle / "Contents");
    return FinderFavoriteApp(identifier, name, *URL::fileURL(bundle.string(), true));
  }

  UUID storedToken() {
    FilePreferences preferences(root_ / "config" / "orvane" / "preferences");
    auto configuration =
        FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
    EXPECT_TRUE(configuration);
    return configuration ? configuration->token() : UUID::random();
  }

  // A copy of this build's app bundle whose executable records its arguments and its
  // standard input in <root>/app-record.
  fs::path recordingApp() {
    const fs::path app = root_ / "Recording.app";
    const fs::path built = ORVANE_TEST_APP_BUNDLE;
    fs::create_directories(app / "Contents" / "PlugIns");
    fs::copy(built / "Contents" / "Info.plist", app / "Contents" / "Info.plist");
    fs::copy(built / "Contents" / "PlugIns" / "OrvaneFinderSync.appex",
             app / "Contents" / "PlugIns" / "OrvaneFinderSync.appex", fs::copy_options::recursive);
    writeFile(app / "Contents" / "MacOS" / "orvane",
              "#!/bin/sh\n"
              "record=\"$ORVANE_TEST_ROOT/app-record\"\n"
              "{ printf 'args:'; printf ' %s' \"$@\"; printf '\\n'; cat; } > \"$record.part\"\n"
              "mv \"$record.part\" \"$record\"\n",
              true);
    return app;
  }

  gchar** environment(const std::map<std::string, std::string>& extra) const {
    gchar** env = g_get_environ();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "ORVANE_FAKE_GTK3_CLIPBOARD", "LANG",
                             "LC_ALL", "LC_MESSAGES", "G_MESSAGES_DEBUG", "LD_PRELOAD"}) {
      env = g_environ_unsetenv(env, name);
    }
    std::map<std::string, std::string> variables = {
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_DATA_DIRS", (root_ / "data-dirs").string()},
        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
        {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
        {"ORVANE_APP_BUNDLE", ORVANE_TEST_APP_BUNDLE},
        {"ORVANE_TEST_ROOT", root_.string()},
    };
    if (!gtk()) {
      const char* leaks = std::getenv("LSAN_OPTIONS");
      variables["LSAN_OPTIONS"] = std::string(leaks ? leaks : "") +
                                  ":suppressions=" ORVANE_QT_OFFSCREEN_LSAN_SUPPRESSIONS
                                  ":print_suppressions=0";
    }
    for (const auto& [name, value] : extra) variables[name] = value;
    for (const auto& [name, value] : variables)
      env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
    return env;
  }

  LoaderRun run(std::vector<std::string> argv, const std::map<std::string, std::string>& extra) {
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    gchar** env = environment(extra);
    LoaderRun result;
    gchar* out = nullptr;
    gchar* err = nullptr;
    GError* error = nullptr;
    int waitStatus = 0;
    const bool ran = g_spawn_sync(nullptr, args.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &out, &err, &waitStatus, &error);
    g_strfreev(env);
    EXPECT_TRUE(ran) << (error ? error->message : "");
    if (error) g_error_free(error);
    result.out = out ? out : "";
    result.err = err ? err : "";
    g_free(out);
    g_free(err);
    result.exitStatus =
        WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    return result;
  }

  LoaderRun load(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = {GetParam().loader, GetParam().module};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, extra);
  }

  LoaderRun app(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {
        (fs::path(ORVANE_TEST_APP_BUNDLE) / "Contents" / "MacOS" / "orvane").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, {});
  }

  std::string path(const std::string& name) const { return (files_ / name).string(); }

  fs::path root_;
  fs::path files_;
};

TEST_P(FileManagerModuleTest, OffersBothMenusInTheExtensionsOrder) {
  struct Case {
    const char* language;
    bool background;
    std::vector<std::string> locations;  // names under files_, or URIs
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"en",
       false,
       {"a.txt", "b c.txt"},
       {"Copy File Path", "Go to Folder…", "Open in Terminal", "---", "Hide Hidden Files",
        "Show Hidden Files"}},
      {"zh",
       true,
       {"Folder"},
       {"复制文件路径", "前往…", "在终端中打开", "---", "隐藏隐藏文件", "显示隐藏文件"}},
      // Not local: reported as it is, and the extension drops it.
      {"en",
       false,
       {"sftp://example.com/home/notes.txt"},
       {"Go to Folder…", "---", "Hide Hidden Files", "Show Hidden Files"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    save(true, c.language);
    std::vector<std::string> arguments;
    if (c.background) arguments.push_back("--background");
    for (const std::string& location : c.locations) {
      arguments.push_back(location.find("://") == std::string::npos ? path(location) : location);
    }
    const LoaderRun result = load(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(labels(result.out), shown(c.expected)) << result.out << result.err;
    EXPECT_EQ(result.err, "");
  }
}

TEST_P(FileManagerModuleTest, FavouritesBecomeASubmenuWhoseItemsAreNamedByTheirTags) {
  save(true, "en",
       {favourite("org.example.Editor", "Editor"), favourite("org.example.Mail", "邮件"),
        favourite("org.example.Cartoons", "Tom & Jerry")});
  const LoaderRun result = load({"--background", path("Folder")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(labels(result.out), shown({"Favorite Apps", "  Editor", "  邮件", "  Tom & Jerry",
                                       "---", "Copy File Path", "Go to Folder…", "Open in Terminal",
                                       "---", "Hide Hidden Files", "Show Hidden Files"}))
      << result.out;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  ")) {
      EXPECT_NE(line.find("\tOrvane::tag-"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(result.err, "");
}

TEST_P(FileManagerModuleTest, PicksReachTheContainingAppAsRequestURLs) {
  struct Case {
    std::vector<std::string> arguments;
    std::string item;
    FinderContextMenuRequest expected;
  };
  save(true, "en", {favourite("org.example.Editor", "Editor")});
  const fs::path recording = recordingApp();
  const UUID token = storedToken();
  const std::vector<Case> cases = {
      {{"--background", path("Folder")},
       "Open in Terminal",
       FinderContextMenuRequest::openTerminal(*URL::fileURL(path("Folder"), true))},
      {{path("a.txt")}, "Show Hidden Files", FinderContextMenuRequest::showHiddenFiles(true)},
      // An item of the submenu.
      {{path("a.txt")}, "Editor", FinderContextMenuRequest::launchFavorite("org.example.Editor")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.item);
    fs::remove(root_ / "app-record");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--activate", c.item});
    const LoaderRun result = load(arguments, {{"ORVANE_APP_BUNDLE", recording.string()}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto record = awaitFile(root_ / "app-record");
    ASSERT_TRUE(record) << result.out << result.err;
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

TEST_P(FileManagerModuleTest, CopyFilePathReachesTheClipboardOfTheProcess) {
  save(true, "en");
  const fs::path clipboard = root_ / "clipboard";
  if (!gtk()) {
    // Dolphin's is its Qt application's, which the loader writes out.
    const LoaderRun result = load({path("a.txt"), path("b c.txt"), "--activate", "Copy File Path",
                                   "--clipboard", clipboard.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(clipboard), path("a.txt") + "\n" + path("b c.txt")) << result.err;
    return;
  }
  // Preloaded ahead of the GTK 3 that the extension library brings; the sanitizers'
  // runtime then no longer comes first, which they are told is intended.
  const char* sanitizers = std::getenv("ASAN_OPTIONS");
  const LoaderRun result = load(
      {path("a.txt"), path("b c.txt"), "--activate", "Copy File Path"},
      {{"LD_PRELOAD", ORVANE_FAKE_GTK3},
       {"ASAN_OPTIONS", std::string(sanitizers ? sanitizers : "") + ":verify_asan_link_order=0"},
       {"ORVANE_FAKE_GTK3_CLIPBOARD", clipboard.string()}});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(clipboard), path("a.txt") + "\n" + path("b c.txt")) << result.err;
}

TEST_P(FileManagerModuleTest, WithNothingStoredTheAppStoresAConfigurationAndMenusFollowChanges) {
  // Nothing is stored: the first request finds no menu and has the app store one.
  LoaderRun first = load({"--background", path("Folder")});
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_NE(first.err.find("no configuration was stored"), std::string::npos) << first.err;
  const fs::path stored = root_ / "config" / "orvane" / "preferences" /
                          (std::string(FinderContextMenuStore::preferenceDomain) + ".plist");
  ASSERT_TRUE(awaitFile(stored)) << first.err;
  // Every request asks the extension again: a change of the configuration shows at once.
  ASSERT_EQ(app({"language", "zh"}).exitStatus, 0);
  EXPECT_EQ(
      labels(load({"--background", path("Folder")}).out),
      shown({"复制文件路径", "前往…", "在终端中打开", "---", "隐藏隐藏文件", "显示隐藏文件"}));
  ASSERT_EQ(app({"disable"}).exitStatus, 0);
  EXPECT_EQ(labels(load({"--background", path("Folder")}).out), std::vector<std::string>{});
}

TEST_P(FileManagerModuleTest, FileManagersThatKeepMenusAreToldOfEveryChange) {
  if (GetParam().name == "thunar" || GetParam().name == "dolphin") {
    GTEST_SKIP() << GetParam().name << " asks for its menus every time";
  }
  save(true, "en");
  // A watching loader, its output in a file; the change is made once it watches.
  const fs::path output = root_ / "watch-output";
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
  gchar** env = environment({});
  g_subprocess_launcher_set_environ(launcher, env);
  g_strfreev(env);
  g_subprocess_launcher_set_stdout_file_path(launcher, output.c_str());
  const std::string folder = path("Folder");
  GSubprocess* loader = g_subprocess_launcher_spawn(launcher, nullptr, GetParam().loader.c_str(),
                                                    GetParam().module.c_str(), "--background",
                                                    folder.c_str(), "--watch", "120", nullptr);
  g_object_unref(launcher);
  ASSERT_NE(loader, nullptr);
  auto awaitOutput = [&output](const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      const std::string out = readFile(output);
      if (const auto at = out.find(text); at != std::string::npos) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  };
  const std::string before = awaitOutput("watching\n");
  EXPECT_EQ(labels(before), shown({"Copy File Path", "Go to Folder…", "Open in Terminal", "---",
                                   "Hide Hidden Files", "Show Hidden Files"}))
      << before;
  EXPECT_EQ(app({"disable"}).exitStatus, 0);
  const std::string after = awaitOutput("items-updated\n");
  g_subprocess_force_exit(loader);
  g_subprocess_wait(loader, nullptr, nullptr);
  g_object_unref(loader);
  ASSERT_NE(after, "") << readFile(output);
  // Asked again after the change, the module offers nothing.
  EXPECT_EQ(labels(after.substr(after.find("watching\n"))), std::vector<std::string>{}) << after;
}

TEST_P(FileManagerModuleTest, RepeatedMenusWithFavouritesLoseNothing) {
  // Each submenu item is released with its menu whether or not the library keeps a
  // reference to it (the module checks at load); a wrong answer either way shows as
  // items still alive at the end (their signal handlers keep them reachable, so the leak
  // checkers would not call them lost) or as a released one used again.
  std::vector<FinderFavoriteApp> favourites;
  for (int i = 0; i < 16; ++i) {
    favourites.push_back(
        favourite("org.example.App" + std::to_string(i), "App " + std::to_string(i)));
  }
  save(true, "en", favourites);
  // GLib's slice allocator would hide lost objects from the leak checkers.
  const std::map<std::string, std::string> variables = {{"G_SLICE", "always-malloc"},
                                                        {"G_DEBUG", "gc-friendly"},
                                                        {"G_MESSAGES_DEBUG", "Orvane"},
                                                        {"GOBJECT_DEBUG", "instance-count"}};
  std::vector<std::string> argv = {
      GetParam().loader, GetParam().module, "--background", "--repeat", "300", path("Folder")};
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the leak checkers run in the release and asan builds";
#elif defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer checks the loader when it exits.
#else
  gchar* valgrind = g_find_program_in_path("valgrind");
  if (valgrind == nullptr) GTEST_SKIP() << "valgrind is not installed (scripts/setup installs it)";
  argv.insert(argv.begin(),
              {valgrind, "--quiet", "--leak-check=full", "--errors-for-leak-kinds=definite",
               "--show-leak-kinds=definite", "--error-exitcode=99"});
  if (!gtk()) argv.insert(argv.begin() + 1, "--suppressions=" ORVANE_QT_OFFSCREEN_SUPPRESSIONS);
  g_free(valgrind);
#endif
  const LoaderRun result = run(argv, variables);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("repeated 300\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("live items 0\n"), std::string::npos) << result.out;
  if (gtk()) {
    EXPECT_NE(result.out.find("the items appended to them after they have gone"), std::string::npos)
        << result.err;
  }
  EXPECT_EQ(result.err.find("lost"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("LeakSanitizer"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Invalid"), std::string::npos) << result.err;
}

TEST_P(FileManagerModuleTest, AMissingAppBundleIsReportedWithItsFixAndOffersNothing) {
  save(true, "en");
  const LoaderRun result = load({"--background", path("Folder")},
                                {{"ORVANE_APP_BUNDLE", (root_ / "Nowhere.app").string()}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Orvane adds no menu items: the Orvane app bundle"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("scripts/install --" + GetParam().name), std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(Modules, FileManagerModuleTest, ::testing::ValuesIn(builtFileManagers()),
                         [](const ::testing::TestParamInfo<FileManager>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace orvane
