// The GNOME Files module loaded as Nautilus loads it (orvane-nautilus-loader), with a
// configuration folder, data folders and PATH of the test's own, no display, no session
// bus unless the test starts a private one, and the app bundle of this build (or a copy
// of it whose app records what it is sent).
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/requests/finder_context_menu_request.h"
#include "tests/hosts/support/host_module_test.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::awaitFile;
using testing::labels;
using testing::LoaderRun;
using testing::parse;
using testing::readFile;
using testing::writeFile;
using Entry = testing::LoaderEntry;

class NautilusModuleTest : public ::testing::Test, protected testing::HostSandbox {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(createSandbox("orvane-nautilus"));
    fs::create_directories(files_ / "Tool.app" / "Contents");
  }

  void TearDown() override {
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    removeSandbox();
  }

  // A recording copy of this build's app bundle (see HostSandbox) that brings its GNOME
  // Files module too.
  fs::path recordingApp(const std::string& name = "Recording.app") {
    const fs::path app = HostSandbox::recordingApp(name);
    fs::create_directories(app / "Contents" / "Library");
    fs::copy(testing::builtAppBundle() / "Contents" / "Library" / "Nautilus",
             app / "Contents" / "Library" / "Nautilus", fs::copy_options::recursive);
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

  std::vector<std::string> loaderArguments(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {ORVANE_NAUTILUS_LOADER, module_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  LoaderRun load(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extra = {}) {
    return run(loaderArguments(arguments), extra);
  }

  // A loader running with --watch: its output is read as it comes.
  class Watched {
   public:
    Watched(std::vector<std::string> argv, gchar** env) {
      std::vector<char*> args;
      for (std::string& argument : argv) args.push_back(argument.data());
      args.push_back(nullptr);
      GError* error = nullptr;
      started_ =
          g_spawn_async_with_pipes(nullptr, args.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                   nullptr, &pid_, nullptr, &fds_[0], &fds_[1], &error);
      EXPECT_TRUE(started_) << (error ? error->message : "");
      if (error) g_error_free(error);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    ~Watched() {
      if (started_ && !stopped_) stop();
    }

    // Reads the output until done(out) holds, or the loader has ended, or a generous
    // while has passed; whether done(out) holds.
    template <typename Done>
    bool await(Done done) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done(out) && readSome(deadline)) {
      }
      return done(out);
    }

    // Ends the loader with SIGTERM, on which it shuts the module down and exits, and
    // collects the rest of its output.
    LoaderRun stop() {
      stopped_ = true;
      LoaderRun result;
      if (!started_) return result;
      ::kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (readSome(deadline)) {
      }
      for (int& fd : fds_) {
        if (fd >= 0) ::close(std::exchange(fd, -1));
      }
      int waitStatus = 0;
      ::waitpid(pid_, &waitStatus, 0);
      result.out = out;
      result.err = err;
      result.exitStatus = testing::exitStatus(waitStatus);
      result.entries = parse(out);
      return result;
    }

    std::string out;
    std::string err;

   private:
    // Reads what either pipe has; false once both have ended or time is up.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
      if (fds_[0] < 0 && fds_[1] < 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
      if (left.count() <= 0 || ::poll(polled, 2, static_cast<int>(left.count())) <= 0) return false;
      for (int i = 0; i < 2; ++i) {
        if (polled[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds_[i], buffer, sizeof buffer);
        if (got > 0) {
          (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          ::close(std::exchange(fds_[i], -1));
        }
      }
      return true;
    }

    GPid pid_ = 0;
    int fds_[2] = {-1, -1};  // standard output, standard error
    bool started_ = false;
    bool stopped_ = false;
  };

  std::unique_ptr<Watched> watch(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = loaderArguments(arguments);
    argv.insert(argv.end(), {"--watch", "600"});
    gchar** env = environment(extra);
    auto watched = std::make_unique<Watched>(argv, env);
    g_strfreev(env);
    return watched;
  }

  // A session bus of the test's own whose notification service records what it shows
  // in <root>/notifications; the address for DBUS_SESSION_BUS_ADDRESS, or empty when
  // dbus-daemon is not installed.
  std::string privateBus() {
    gchar* daemonProgram = g_find_program_in_path("dbus-daemon");
    if (daemonProgram == nullptr) return {};
    const std::string daemonPath = daemonProgram;
    g_free(daemonProgram);
    fs::create_directories(root_ / "services");
    fs::create_directories(root_ / "notifications");
    writeFile(root_ / "services" / "org.freedesktop.Notifications.service",
              std::string("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=") +
                  ORVANE_FAKE_NOTIFICATIONS + "\n");
    const std::string address = "unix:path=" + (root_ / "bus").string();
    writeFile(root_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>" +
                  address + "</listen><servicedir>" + (root_ / "services").string() +
                  "</servicedir><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                  "</policy></busconfig>\n");
    const LoaderRun daemon = run(
        {daemonPath, "--config-file=" + (root_ / "bus.conf").string(), "--fork", "--print-pid=1"},
        {{"ORVANE_FAKE_NOTIFICATIONS", (root_ / "notifications").string()}}, true);
    EXPECT_EQ(daemon.exitStatus, 0);
    busPid_ = std::atoi(daemon.out.c_str());
    EXPECT_GT(busPid_, 0) << daemon.out;
    return address;
  }

  // The notifications shown so far, oldest first, each "summary\nbody".
  std::vector<std::string> notifications() const {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "notifications", error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("notification-") || name.ends_with(".part")) continue;
      found.emplace_back(std::atoi(name.c_str() + 13), readFile(entry.path()));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (auto& [number, text] : found) texts.push_back(std::move(text));
    return texts;
  }

  fs::path module_ = ORVANE_NAUTILUS_MODULE;
  int busPid_ = 0;
};

// The menus printed after each "items-updated" of a watched loader, as label lists.
std::vector<std::vector<std::string>> updates(const std::string& out) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream lines(out);
  bool watching = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "watching") {
      watching = true;
    } else if (watching && line == "items-updated") {
      blocks.emplace_back();
    } else if (!blocks.empty()) {
      for (std::string& label : labels(parse(line + "\n"))) blocks.back().push_back(label);
    }
  }
  return blocks;
}

// The text of each GLib warning on the error output.
std::vector<std::string> warnings(const std::string& err) {
  std::vector<std::string> found;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const auto marker = line.find("-WARNING **: ");
    if (marker == std::string::npos) continue;
    // "(process:…): Orvane-WARNING **: HH:MM:SS.mmm: text"
    const auto text = line.find(": ", marker + 13);
    found.push_back(text == std::string::npos ? line : line.substr(text + 2));
  }
  return found;
}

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

TEST_F(NautilusModuleTest, OffersNothingWhenSwitchedOff) {
  save(false, "en");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--background", path("Folder")},
        std::vector<std::string>{path("a.txt")}}) {
    const LoaderRun run = load(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "") << arguments.back();
    EXPECT_EQ(run.err, "") << arguments.back();
  }
}

TEST_F(NautilusModuleTest, OnlyWhenNothingIsStoredIsTheAppStartedToStoreAConfiguration) {
  struct Case {
    const char* what;
    bool saved;                         // a configuration switched off is stored
    std::optional<std::string> stored;  // else the file holds this; none: no file
    bool started;
    bool damaged;  // a warning says the file cannot be read
  };
  const std::vector<Case> cases = {
      {"no file", false, std::nullopt, true, false},
      // Damaged or not, a stored file is the person's: nothing may replace it.
      {"a file that is no property list", false, "not a property list", false, true},
      {"an empty file", false, "", false, true},
      {"a configuration switched off", true, std::nullopt, false, false},
  };
  // An app that records how it was started and stores nothing, so that every menu finds
  // nothing stored.
  const fs::path recording = recordingApp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "config");
    fs::remove(root_ / "app-record");
    if (c.saved) save(false, "en");
    if (c.stored) writeFile(preferenceFile(), *c.stored);
    const LoaderRun run = load({"--background", path("Folder"), "--repeat", "5"},
                               {{"ORVANE_APP_BUNDLE", recording.string()}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(labels(run.entries), std::vector<std::string>{}) << run.out;
    // One line says what was started, once for all six menus.
    std::size_t startLines = 0;
    for (std::size_t at = run.err.find(" status to store one"); at != std::string::npos;
         at = run.err.find(" status to store one", at + 1)) {
      ++startLines;
    }
    EXPECT_EQ(startLines, c.started ? 1u : 0u) << run.err;
    if (c.started) {
      EXPECT_NE(run.err.find((recording / "Contents" / "MacOS" / "orvane").string()),
                std::string::npos)
          << run.err;
      // Started with no URL, no token and nothing on its standard input.
      EXPECT_EQ(awaitFile(root_ / "app-record"), "args: status\n");
    }
    const std::vector<std::string> warned = warnings(run.err);
    EXPECT_EQ(warned.size(), c.damaged ? 1u : 0u) << run.err;
    if (c.damaged && !warned.empty()) {
      EXPECT_NE(warned[0].find(preferenceFile().string()), std::string::npos) << warned[0];
      EXPECT_EQ(readFile(preferenceFile()), *c.stored);
    }
  }
}

TEST_F(NautilusModuleTest, MenusGnomeFilesKeepsAreAskedForAgainWhenTheConfigurationChanges) {
  // Nothing is stored, not even the preference folder: the app of this build stores a
  // configuration (English, the menu on), and the module then has the menu asked again.
  auto loader = watch({"--background", path("Folder")});
  std::size_t seen = 0;
  auto lastUpdateIs = [&seen](const std::vector<std::string>& expected) {
    return [&seen, expected](const std::string& out) {
      const auto blocks = updates(out);
      return blocks.size() > seen && blocks.back() == expected;
    };
  };
  EXPECT_TRUE(loader->await(lastUpdateIs(englishMenu))) << loader->out << loader->err;
  EXPECT_TRUE(fs::exists(preferenceFile()));

  // Every save of the app is seen, the first ones while GIO may still be finding the
  // folder that has just been made.
  seen = updates(loader->out).size();
  LoaderRun command = app({"disable"});
  ASSERT_EQ(command.exitStatus, 0) << command.err;
  EXPECT_TRUE(loader->await(lastUpdateIs({}))) << loader->out << loader->err;

  seen = updates(loader->out).size();
  command = app({"language", "zh"});
  ASSERT_EQ(command.exitStatus, 0) << command.err;
  command = app({"enable"});
  ASSERT_EQ(command.exitStatus, 0) << command.err;
  EXPECT_TRUE(loader->await(lastUpdateIs(chineseMenu))) << loader->out << loader->err;

  const LoaderRun run = loader->stop();
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(warnings(run.err), std::vector<std::string>{}) << run.err;
}

TEST_F(NautilusModuleTest, TwoThousandMenusWithSixteenFavouritesLoseNothing) {
  std::vector<FinderFavoriteApp> favourites;
  for (int i = 0; i < 16; ++i) {
    favourites.push_back(
        favourite("org.example.App" + std::to_string(i), "App " + std::to_string(i)));
  }
  save(true, "en", favourites);
  // GLib's slice allocator would hide lost objects from the leak checkers.
  const std::map<std::string, std::string> environment = {{"G_SLICE", "always-malloc"},
                                                          {"G_DEBUG", "gc-friendly"}};
  std::vector<std::string> argv =
      loaderArguments({"--background", "--quiet", "--repeat", "2000", path("Folder")});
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
  g_free(valgrind);
#endif
  const LoaderRun run = this->run(argv, environment);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("timing calls=2000 "), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("lost"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
}

TEST_F(NautilusModuleTest, APickThatFailsIsShownOnceAsADesktopNotification) {
  const std::string bus = privateBus();
  if (bus.empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
  save(true, "en");
  const fs::path working = recordingApp();
  const fs::path noExecutable = recordingApp("Broken.app");
  fs::remove(noExecutable / "Contents" / "MacOS" / "orvane");
  // Not an app bundle, so the extension in it cannot find its containing app.
  const fs::path outside = recordingApp("Orvane");
  struct Case {
    const char* what;
    fs::path app;
    std::vector<std::string> arguments;
    std::string item;
    std::string shown;  // in the notification's body; empty: no notification
  };
  const std::vector<Case> cases = {
      {"no clipboard", working, {path("a.txt")}, "Copy File Path", "Copy File Path needs a"},
      {"an app without its executable",
       noExecutable,
       {"--background", path("Folder")},
       "Open in Terminal",
       "is missing or not executable"},
      {"an extension outside an app bundle",
       outside,
       {"--background", path("Folder")},
       "Show Hidden Files",
       "does not lie in the Contents/PlugIns folder of an app bundle"},
      {"a pick carried out", working, {"--background", path("Folder")}, "Show Hidden Files", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "notifications");
    fs::create_directories(root_ / "notifications");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--activate", c.item});
    const LoaderRun run =
        load(arguments, {{"ORVANE_APP_BUNDLE", c.app.string()}, {"DBUS_SESSION_BUS_ADDRESS", bus}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_FALSE(run.entries.empty()) << run.err;
    // The module has sent what it had to send by the time it has shut down.
    const std::vector<std::string> shown = notifications();
    const std::vector<std::string> warned = warnings(run.err);
    if (c.shown.empty()) {
      EXPECT_EQ(shown, std::vector<std::string>{});
      EXPECT_EQ(warned, std::vector<std::string>{}) << run.err;
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << run.err;
    ASSERT_EQ(warned.size(), 1u) << run.err;
    // The same text as the log line, under a summary naming the item.
    EXPECT_EQ(shown[0], "Orvane could not carry out “" + c.item + "”\n" + warned[0]);
    EXPECT_NE(warned[0].find(c.shown), std::string::npos) << warned[0];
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
    expectAppWasSent(load(arguments, {{"ORVANE_APP_BUNDLE", app.string()}}), token, c.expected);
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
