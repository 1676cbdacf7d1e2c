/*
 * Builds a throwaway folder tree under /tmp, runs a loader or the app inside a rewritten
 * environment, and turns what the child printed into entries that a test can compare.
 * createSandbox has to succeed first, because paths elsewhere are built from root_ and files_,
 * which it sets. A child's output goes from run through exitStatus and parse into a LoaderRun. An
 * app started in the background is observed through the app-record file instead, which
 * recordingApp's script writes and awaitFile polls for. removeSandbox deletes the tree at the end.
 */
#include "tests/hosts/support/host_module_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/file_preferences.h"

namespace orvane::testing {

namespace fs = std::filesystem;

std::vector<LoaderEntry> parse(const std::string& out) {
  std::vector<LoaderEntry> entries;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("timing ")) continue;
    const auto indent = line.find_first_not_of(' ');
    const auto tab = line.find('\t');
    // A blank line has no indent to measure and a line without a tab is no item; both are dropped,
    // not reported.
    if (indent == std::string::npos || tab == std::string::npos) continue;
    // In "  Copy\tcopy\ticon=x" the indent is 2 and the first tab is at 6, so the depth is 1, the
    // label "Copy" and the name "copy". Without a second tab nameEnd is npos, which then serves as
    // the length and takes the rest of the line.
    const auto nameEnd = line.find('\t', tab + 1);
    entries.push_back(
        {static_cast<int>(indent / 2), line.substr(indent, tab - indent),
         line.substr(tab + 1, nameEnd == std::string::npos ? nameEnd : nameEnd - tab - 1)});
  }
  return entries;
}

std::vector<std::string> labels(const std::vector<LoaderEntry>& entries) {
  std::vector<std::string> result;
  for (const LoaderEntry& entry : entries)
    result.push_back(std::string(2 * static_cast<std::size_t>(entry.depth), ' ') + entry.label);
  return result;
}

std::vector<std::string> labels(const std::string& out) { return labels(parse(out)); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::optional<std::string> awaitFile(const fs::path& path) {
  for (int i = 0; i < 200; ++i) {
    // Existence is taken to mean complete, so a writer has to rename a finished file into place.
    // With 200 polls of 50 ms the wait ends after about ten seconds.
    if (fs::exists(path)) return readFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

fs::path builtAppBundle() { return ORVANE_TEST_APP_BUNDLE; }

int exitStatus(int waitStatus) {
  // Follows the shell's convention: a child ended by signal 9 gives 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

void HostSandbox::createSandbox(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's inside pattern, which is why root_ is taken from it afterwards. A
  // failed assertion returns from this function only and leaves root_ empty, so removeSandbox then
  // has nothing to delete.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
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

void HostSandbox::removeSandbox() {
  if (root_.empty()) return;
  // The error_code overload keeps a file that cannot be removed from throwing during teardown.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void HostSandbox::save(bool enabled, const std::string& languageCode,
                       std::vector<FinderFavoriteApp> favourites) {
  FilePreferences preferences(root_ / "config" / "orvane" / "preferences");
  ASSERT_TRUE(FinderContextMenuStore::save(
      FinderContextMenuSettings(enabled, std::move(favourites)), languageCode,
      FinderContextMenuStore::preferenceDomain, preferences));
}

UUID HostSandbox::storedToken() {
  FilePreferences preferences(root_ / "config" / "orvane" / "preferences");
  auto configuration =
      FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
  // An ASSERT needs a void function, so a failed load is recorded here and a random token
  // returned, one that matches nothing stored.
  EXPECT_TRUE(configuration);
  return configuration ? configuration->token() : UUID::random();
}

FinderFavoriteApp HostSandbox::favourite(const std::string& identifier, const std::string& name) {
  const fs::path bundle = root_ / "apps" / (name + ".app");
  fs::create_directories(bundle / "Contents");
  return FinderFavoriteApp(identifier, name, *URL::fileURL(bundle.string(), true));
}

fs::path HostSandbox::recordingApp(const std::string& name) {
  const fs::path app = root_ / name;
  const fs::path built = builtAppBundle();
  fs::create_directories(app / "Contents" / "PlugIns");
  fs::copy(built / "Contents" / "Info.plist", app / "Contents" / "Info.plist");
  fs::copy(built / "Contents" / "PlugIns" / "OrvaneFinderSync.appex",
           app / "Contents" / "PlugIns" / "OrvaneFinderSync.appex", fs::copy_options::recursive);
  // The script writes app-record.part and renames it, because awaitFile reads the record as soon
  // as it exists. The first line is "args:" with the arguments, and standard input follows.
  // ORVANE_TEST_ROOT comes from environment(), so the app has to be started from there.
  writeFile(app / "Contents" / "MacOS" / "orvane",
            "#!/bin/sh\n"
            "record=\"$ORVANE_TEST_ROOT/app-record\"\n"
            "{ printf 'args:'; printf ' %s' \"$@\"; printf '\\n'; cat; } > \"$record.part\"\n"
            "mv \"$record.part\" \"$record\"\n",
            true);
  return app;
}

fs::path HostSandbox::preferenceFile() const {
  return root_ / "config" / "orvane" / "preferences" /
         (std::string(FinderContextMenuStore::preferenceDomain) + ".plist");
}

// The caller owns the returned array and frees it with g_strfreev.
gchar** HostSandbox::environment(const std::map<std::string, std::string>& extra) const {
  gchar** env = g_get_environ();
  // Removal comes before the variables are set, so a host or a call can still put one of these
  // back.
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "ORVANE_FAKE_GDK_CLIPBOARD", "ORVANE_FAKE_GTK3_CLIPBOARD",
        "LANG", "LC_ALL", "LC_MESSAGES", "G_MESSAGES_DEBUG", "LD_PRELOAD"}) {
    env = g_environ_unsetenv(env, name);
  }
  std::map<std::string, std::string> variables = {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_DATA_DIRS", (root_ / "data-dirs").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      // No bus answers there: a notification a module sends fails at once.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
      {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
      {"ORVANE_APP_BUNDLE", builtAppBundle().string()},
      {"ORVANE_TEST_ROOT", root_.string()},
  };
  for (auto& [name, value] : hostVariables()) variables[name] = std::move(value);
  for (const auto& [name, value] : extra) variables[name] = value;
  for (const auto& [name, value] : variables)
    env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  return env;
}

LoaderRun HostSandbox::run(std::vector<std::string> argv,
                           const std::map<std::string, std::string>& extra, bool errorsToNull) {
  // args points into the strings of argv, which therefore must not change until the spawn is over.
  std::vector<char*> args;
  for (std::string& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  gchar** env = environment(extra);

  LoaderRun result;
  gchar* out = nullptr;
  gchar* err = nullptr;
  GError* error = nullptr;
  int waitStatus = 0;
  // Returns only once the child has exited and the captured pipes are closed, so a daemon holding
  // standard error would block it. No search flag is given, so argv[0] has to be a path, not a
  // bare command name.
  const bool ran = g_spawn_sync(
      nullptr, args.data(), env, errorsToNull ? G_SPAWN_STDERR_TO_DEV_NULL : G_SPAWN_DEFAULT,
      nullptr, nullptr, &out, errorsToNull ? nullptr : &err, &waitStatus, &error);
  g_strfreev(env);
  EXPECT_TRUE(ran) << (error ? error->message : "");
  if (error) g_error_free(error);
  result.out = out ? out : "";
  result.err = err ? err : "";
  g_free(out);
  g_free(err);
  result.exitStatus = exitStatus(waitStatus);
  result.entries = parse(result.out);
  return result;
}

void HostSandbox::expectAppWasSent(const LoaderRun& result, const UUID& token,
                                   const FinderContextMenuRequest& expected) {
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The loader may exit before the app it started has written anything, hence the wait.
  const auto record = awaitFile(root_ / "app-record");
  ASSERT_TRUE(record) << result.out << result.err;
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
  EXPECT_EQ(*request, expected) << url;
}

LoaderRun HostSandbox::app(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {(builtAppBundle() / "Contents" / "MacOS" / "orvane").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv, {});
}

}  // namespace orvane::testing
