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
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/requests/finder_context_menu_request.h"
#include "tests/hosts/support/host_module_test.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::awaitFile;
using testing::labels;
using testing::LoaderRun;
using testing::readFile;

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

class FileManagerModuleTest : public ::testing::TestWithParam<FileManager>,
                              protected testing::HostSandbox {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(createSandbox("orvane-file-manager")); }
  void TearDown() override { removeSandbox(); }

  bool separators() const { return GetParam().name == "nemo" || GetParam().name == "dolphin"; }
  bool gtk() const { return GetParam().name != "dolphin"; }

  // The menu's labels as this file manager shows them: Nemo and Dolphin keep the
  // separators.
  std::vector<std::string> shown(std::vector<std::string> labels) const {
    if (!separators()) std::erase(labels, "---");
    return labels;
  }

  // Qt's offscreen platform keeps some of what it allocates until exit.
  std::map<std::string, std::string> hostVariables() const override {
    if (gtk()) return {};
    const char* leaks = std::getenv("LSAN_OPTIONS");
    return {{"LSAN_OPTIONS", std::string(leaks ? leaks : "") +
                                 ":suppressions=" ORVANE_QT_OFFSCREEN_LSAN_SUPPRESSIONS
                                 ":print_suppressions=0"}};
  }

  LoaderRun load(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = {GetParam().loader, GetParam().module};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, extra);
  }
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
    expectAppWasSent(load(arguments, {{"ORVANE_APP_BUNDLE", recording.string()}}), token,
                     c.expected);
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
