// The settings window's logic without a display: what each control changes in the
// stored configuration, the refusals it shows (in the command line's words), and
// changes made elsewhere reaching it through the preference folder's monitor.
//
// The model runs in this process, so the whole program lives in one sandbox of
// temporary XDG folders, set before GLib reads them; each test starts with empty ones.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/preference_folder_monitor.h"
#include "app/settings_model.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Empty until Sandbox::SetUp assigns it. The three helpers below build their paths at each call,
// so they give useful paths only once the environment is set up.
fs::path sandbox;

fs::path configFolder() { return sandbox / "config"; }
fs::path dataFolder() { return sandbox / "data"; }
fs::path programFolder() { return sandbox / "bin"; }

// The stream is a temporary that closes at the end of its statement, so the script is complete
// before its mode is set. The execute permission is needed for a search of PATH to accept it as a
// program.
void writeProgram(const std::string& name) {
  const auto path = programFolder() / name;
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  fs::permissions(path, fs::perms::owner_all);
}

// The program named in Exec is written first because GIO does not load a desktop entry whose
// program it cannot find. For "org.example.Editor" that is "org.example.Editor-program" in the
// sandbox's PATH folder.
void writeDesktopEntry(const std::string& id, const std::string& name) {
  writeProgram(id + "-program");
  std::ofstream(sandbox / "apps" / "applications" / (id + ".desktop"))
      << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id
      << "-program\nIcon=text-editor\n";
}

// Reads the bytes unchanged, so two results can be compared exactly; a file that cannot be opened
// gives an empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sandbox of the whole program: desktop entries are written once, before GIO first
// reads the application folders, which it then keeps watching.
class Sandbox : public ::testing::Environment {
 public:
  // The folders come first, then the environment, then the entries and programs that go into those
  // folders. LC_ALL and LC_MESSAGES take precedence over LANG, so both are unset to let LANG=C
  // decide whatever locale the tests are run in.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-window-XXXXXX").string();
    sandbox = ::mkdtemp(pattern.data());
    for (const char* folder : {"home", "config", "data", "bin", "apps/applications"})
      fs::create_directories(sandbox / folder);
    ::setenv("HOME", (sandbox / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configFolder().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataFolder().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (sandbox / "apps").c_str(), 1);
    ::setenv("PATH", programFolder().c_str(), 1);
    ::setenv("LANG", "C", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    writeDesktopEntry("org.example.Editor", "Editor");
    writeDesktopEntry("org.example.Viewer", "Viewer");
    writeDesktopEntry("org.example.Player", "Player");
    // PATH holds nothing but the sandbox's programs, so these two are the only terminals that can
    // be found, whatever the machine has installed.
    writeProgram("kitty");
    writeProgram("xterm");
  }
  void TearDown() override { fs::remove_all(sandbox); }
};

// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object and deletes it, so nothing here may.
const auto* const sandboxEnvironment = ::testing::AddGlobalTestEnvironment(new Sandbox);

// The exit code stays -1 when the program could not be started or was ended by a signal.
struct CommandResult {
  int exitCode = -1;
  std::string err;
};

// The real `orvane` in the same sandbox, to compare its words with the window's.
CommandResult runOrvane(const std::vector<std::string>& arguments) {
  // g_spawn_sync wants an array of writable strings ending in a null pointer. The executable and
  // the arguments are copied into locals that outlive the call, and the pointers are taken only
  // when the copies are complete, so none of them is left dangling by a growing vector.
  std::vector<char*> argv;
  std::string executable = ORVANE_APP_EXECUTABLE;
  argv.push_back(executable.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  char* err = nullptr;
  int status = -1;
  GError* error = nullptr;
  CommandResult result;
  // The null environment lets the child inherit this process's variables, and with them the
  // sandbox's folders. No search of PATH is asked for, so the executable has to be given as a
  // path.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, &err, &status, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return result;
  }
  // The status is a wait status, not an exit code, and has to be unpacked; WEXITSTATUS means
  // something only after a normal exit.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = err ? err : "";
  g_free(err);
  return result;
}

class SettingsModelTest : public ::testing::Test {
 protected:
  // Only the configuration and data folders are emptied. The programs, the desktop entries and the
  // bundles under "home" stay for the whole run, so a test must not count on "home" being empty.
  void SetUp() override {
    for (const auto& folder : {configFolder(), dataFolder()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
  }

  // The stored configuration as the extension reads it: a service of its own.
  static std::optional<FinderContextMenuConfiguration> stored() {
    FilePreferences preferences;
    return FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
  }

  // Needs a stored configuration, since the optional is used unchecked; a first snapshot() on the
  // model provides one.
  static std::vector<std::string> storedFavorites() {
    std::vector<std::string> ids;
    // Held in a local so that the list stays alive during the loop; a temporary within the range
    // expression could be destroyed before the first pass.
    const auto configuration = stored();
    for (const auto& app : configuration->settings().favoriteApps())
      ids.push_back(app.bundleIdentifier());
    return ids;
  }

  // An application bundle of the person's own; an empty identifier writes none.
  static fs::path makeBundle(const std::string& name, const std::string& identifier) {
    // Info.plist goes into Contents, but the path returned is the ".app" folder above it, which is
    // what addFavorite is given.
    const auto contents = sandbox / "home" / (name + ".app") / "Contents";
    fs::create_directories(contents);
    std::ofstream info(contents / "Info.plist");
    info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    if (!identifier.empty())
      info << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>";
    info << "<key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
    return contents.parent_path();
  }

  // Must stay declared before model_: members are initialised in this order, and the model is
  // constructed from the preferences.
  FilePreferences preferences_;
  SettingsModel model_{preferences_};
};

// Both folders are empty here, so the first snapshot() has to store a configuration itself; the
// token read afterwards would otherwise not exist. The second look compares the whole snapshot and
// the token, which shows that looking does not set things up again.
TEST_F(SettingsModelTest, FirstLookSetsUpLikeACommandAndShowsWhereThingsAre) {
  const auto snapshot = model_.snapshot();
  EXPECT_FALSE(snapshot.problem);
  EXPECT_TRUE(snapshot.isEnabled);
  EXPECT_EQ(snapshot.languageCode, "en");
  EXPECT_TRUE(snapshot.favorites.empty());
  EXPECT_EQ(snapshot.configurationFile,
            (configFolder() / "orvane/preferences/com.orvane.app.finder-menu.plist").string());
  EXPECT_EQ(snapshot.appSettingsFile,
            (configFolder() / "orvane/preferences/com.orvane.app.plist").string());
  EXPECT_THAT(snapshot.installedTerminals, ElementsAre("kitty", "xterm"));
  const auto token = stored()->token();
  // Looking again changes nothing, the token included.
  EXPECT_EQ(model_.snapshot(), snapshot);
  EXPECT_EQ(stored()->token(), token);
}

// The changes build on one another, so each expected list depends on the steps before it. Nearly
// every check reads the stored configuration rather than the model's own answer, and the token
// taken at the start must survive to the end.
TEST_F(SettingsModelTest, EachControlStoresExactlyWhatWasChosen) {
  model_.snapshot();
  const auto token = stored()->token();

  EXPECT_TRUE(model_.setEnabled(false).ok);
  EXPECT_FALSE(stored()->settings().isEnabled());
  EXPECT_TRUE(model_.setLanguage("zh").ok);
  EXPECT_EQ(stored()->languageCode(), "zh");

  EXPECT_TRUE(model_.addFavorite("org.example.Editor").ok);
  EXPECT_TRUE(model_.addFavorite("org.example.Viewer").ok);
  const auto bundle = makeBundle("Mine", "org.example.Mine");
  EXPECT_TRUE(model_.addFavorite(bundle.string()).ok);
  EXPECT_THAT(storedFavorites(),
              ElementsAre("org.example.Editor", "org.example.Viewer", "org.example.Mine"));

  // Positions count from 1. Mine, third in the list, moves to 1 and pushes Editor and Viewer down
  // by one.
  EXPECT_TRUE(model_.moveFavorite("org.example.Mine", 1).ok);
  EXPECT_THAT(storedFavorites(),
              ElementsAre("org.example.Mine", "org.example.Editor", "org.example.Viewer"));
  // The position is the place in the finished list: Editor leaves place 2, Viewer moves up, and
  // Editor ends third. Position 3 is still valid because the list has three entries.
  EXPECT_TRUE(model_.moveFavorite("org.example.Editor", 3).ok);
  EXPECT_THAT(storedFavorites(),
              ElementsAre("org.example.Mine", "org.example.Viewer", "org.example.Editor"));
  EXPECT_TRUE(model_.removeFavorite("org.example.Viewer").ok);
  EXPECT_THAT(storedFavorites(), ElementsAre("org.example.Mine", "org.example.Editor"));
  // Removing a desktop application takes its wrapper bundle away; the person's own stays.
  EXPECT_FALSE(fs::exists(dataFolder() / "orvane/Applications/org.example.Viewer.app"));
  // Editor is still a favourite, so removing Viewer must leave its wrapper alone.
  EXPECT_TRUE(fs::exists(dataFolder() / "orvane/Applications/org.example.Editor.app"));

  const auto snapshot = model_.snapshot();
  EXPECT_FALSE(snapshot.isEnabled);
  EXPECT_EQ(snapshot.languageCode, "zh");
  ASSERT_EQ(snapshot.favorites.size(), 2u);
  // The person's own bundle is shown under its CFBundleName and at the path it was added from,
  // while Editor takes its name from its desktop entry.
  EXPECT_EQ(snapshot.favorites[0].name, "Mine");
  EXPECT_EQ(snapshot.favorites[0].location, bundle.string());
  EXPECT_EQ(snapshot.favorites[1].name, "Editor");
  // A wrapper shows its desktop entry's icon.
  EXPECT_THAT(snapshot.favorites[1].icon, HasSubstr("text-editor"));
  EXPECT_EQ(stored()->token(), token);
}

// xterm is the second of the two installed terminals, so reading it back shows a stored choice
// rather than the first one found. Passing nullopt clears the choice, and the snapshot then
// reports none.
TEST_F(SettingsModelTest, TerminalIsChosenAndForgotten) {
  EXPECT_TRUE(model_.setTerminal("xterm").ok);
  EXPECT_EQ(model_.snapshot().terminal, "xterm");
  EXPECT_TRUE(model_.setTerminal(std::nullopt).ok);
  EXPECT_EQ(model_.snapshot().terminal, std::nullopt);
}

// Each refusal is produced twice, once by the model and once by the real command, and the two
// messages must agree. As neither may change anything, the command meets the same state as the
// model did, and the rows do not affect one another.
TEST_F(SettingsModelTest, RefusalsUseTheCommandLinesWordsAndChangeNothing) {
  model_.snapshot();
  // Two favourites make "org.example.Editor" a duplicate and 3 the first position beyond the list.
  for (const char* id : {"org.example.Editor", "org.example.Viewer"})
    ASSERT_TRUE(model_.addFavorite(id).ok);
  const auto before = stored();
  const auto noIdentifier = makeBundle("Nameless", "").string();
  const std::string textWithOption = "--version";

  // The change is kept as a function so that it runs inside the loop, under its row's trace. The
  // functions capture locals by reference, so those locals have to be declared before the table
  // and outlive it.
  struct Row {
    const char* what;
    std::function<ChangeOutcome()> change;
    std::vector<std::string> command;
  };
  const std::vector<Row> rows = {
      {"a duplicate",
       [&] { return model_.addFavorite("org.example.Editor"); },
       {"favorites", "add", "org.example.Editor"}},
      {"an application that is not installed",
       [&] { return model_.addFavorite("org.nowhere"); },
       {"favorites", "add", "org.nowhere"}},
      {"a bundle without an identifier",
       [&] { return model_.addFavorite(noIdentifier); },
       {"favorites", "add", noIdentifier}},
      {"a position beyond the list",
       [&] { return model_.moveFavorite("org.example.Editor", 3); },
       {"favorites", "move", "org.example.Editor", "3"}},
      {"a favourite that is not there",
       [&] { return model_.removeFavorite("org.nowhere"); },
       {"favorites", "remove", "org.nowhere"}},
      {"a terminal that is not installed",
       [&] { return model_.setTerminal("nowhere-term"); },
       {"terminal", "nowhere-term"}},
      // What the person types is never read as an option of the command.
      {"a name that looks like an option",
       [&] { return model_.setTerminal(textWithOption); },
       {"terminal", "--", textWithOption}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto outcome = row.change();
    EXPECT_FALSE(outcome.ok);
    const auto command = runOrvane(row.command);
    EXPECT_EQ(command.exitCode, 1);
    std::string words = command.err;
    // Takes out each "orvane: " prefix, 8 characters long, since a message may hold more than one;
    // the next loop drops the line ends. "orvane: no such thing\n" thus becomes "no such thing".
    for (std::size_t at; (at = words.find("orvane: ")) != std::string::npos;) words.erase(at, 8);
    while (!words.empty() && words.back() == '\n') words.pop_back();
    EXPECT_EQ(outcome.message, words);
    // Without this, two empty messages would pass as equal.
    EXPECT_FALSE(outcome.message.empty());
    // Compared after both attempts, so a change made by either the model or the command would
    // show.
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(SettingsModelTest, TheSeventeenthFavouriteIsRefusedAsOnTheCommandLine) {
  model_.snapshot();
  std::vector<std::string> bundles;
  // Every bundle has an identifier of its own, so the last one can be refused only for the number
  // of favourites and not as a duplicate.
  for (int i = 0; i < 17; ++i)
    bundles.push_back(makeBundle("App" + std::to_string(i), "org.example.App" + std::to_string(i)));
  // Indexes 0 to 15 fill the 16 places, which also proves that the sixteenth is still accepted;
  // bundles[16] is the seventeenth.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(model_.addFavorite(bundles[i]).ok) << i;
  const auto outcome = model_.addFavorite(bundles[16]);
  EXPECT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.message, HasSubstr("at most 16 favourites"));
  EXPECT_EQ(stored()->settings().favoriteApps().size(), 16u);
  EXPECT_EQ(model_.snapshot().favorites.size(), 16u);
}

// Two kinds of damage are tried, one in the file's format and one in the record within a valid
// file. For each, the test checks that the problem is reported, that changes are refused with the
// file's bytes untouched, and that only reset() brings back a usable configuration.
TEST_F(SettingsModelTest, ADamagedConfigurationIsShownNeverReplacedAndResetOnRequest) {
  const auto folder = configFolder() / "orvane/preferences";
  const auto file = folder / "com.orvane.app.finder-menu.plist";
  struct Row {
    const char* what;
    std::function<void()> damage;
  };
  const std::vector<Row> rows = {
      {"a file that is no property list", [&] { std::ofstream(file) << "garbage"; }},
      {"a property list whose record does not decode",
       [&] {
         // Writing through a separate FilePreferences keeps the file a well-formed property list,
         // so only the two-byte record in it is unreadable.
         FilePreferences other;
         other.setValue("configuration", plist::Value(plist::Data{'n', 'o'}),
                        FinderContextMenuStore::preferenceDomain);
         // A failed ASSERT returns from this lambda only, not from the test, and needs the lambda
         // to return void.
         ASSERT_TRUE(other.synchronize(FinderContextMenuStore::preferenceDomain));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts each row afresh, which also removes the copy kept by the row before. The snapshot
    // that follows writes a good configuration, so the folder and file exist for damage() to
    // overwrite.
    fs::remove_all(configFolder());
    model_.snapshot();
    row.damage();
    // Taken before any change is tried, as the reference for both the refused changes and the copy
    // that reset() keeps.
    const std::string damaged = readText(file);
    const auto snapshot = model_.snapshot();
    ASSERT_TRUE(snapshot.problem);
    EXPECT_TRUE(snapshot.damaged);
    EXPECT_THAT(*snapshot.problem, HasSubstr(file.string()));
    EXPECT_FALSE(model_.setEnabled(false).ok);
    EXPECT_FALSE(model_.addFavorite("org.example.Editor").ok);
    EXPECT_EQ(readText(file), damaged);

    const auto reset = model_.reset();
    EXPECT_TRUE(reset.ok) << reset.message;
    const auto after = model_.snapshot();
    EXPECT_FALSE(after.problem);
    EXPECT_TRUE(after.isEnabled);
    // The damaged file is kept beside the fresh one.
    std::size_t kept = 0;
    // A file counts only if it has ".damaged-" in its name and exactly the damaged bytes as its
    // content, so a copy that was renamed but altered would not do.
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().find(".damaged-") != std::string::npos &&
          readText(entry.path()) == damaged)
        ++kept;
    EXPECT_EQ(kept, 1u);
  }
}

// Runs the thread's default main context until done() holds, for at most a generous while.
bool iterateUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested before the deadline, so one that already holds succeeds without
  // running the context at all.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the iteration from blocking; a blocking one could wait past the deadline if no
    // event came. The short sleep when nothing was dispatched keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Another process makes the changes, and the test waits for the monitor's callback before it looks
// at the model again.
TEST_F(SettingsModelTest, AChangeMadeElsewhereReachesTheWindow) {
  // Creates the preference folder and its configuration before the monitor is pointed at them.
  model_.snapshot();
  int changes = 0;
  PreferenceFolderMonitor monitor(configFolder() / "orvane/preferences",
                                  {"com.orvane.app.finder-menu.plist", "com.orvane.app.plist"},
                                  [&] { ++changes; });
  ASSERT_TRUE(monitor.watching());

  // runOrvane returns only when the command has ended, so the change is already made when the wait
  // begins.
  ASSERT_EQ(runOrvane({"disable"}).exitCode, 0);
  ASSERT_TRUE(iterateUntil([&] { return changes > 0; }));
  EXPECT_FALSE(model_.snapshot().isEnabled);

  // One change may be reported more than once, so the second wait asks for more calls than were
  // seen so far, not for an exact number.
  const int seen = changes;
  ASSERT_EQ(runOrvane({"terminal", "kitty"}).exitCode, 0);
  ASSERT_TRUE(iterateUntil([&] { return changes > seen; }));
  EXPECT_EQ(model_.snapshot().terminal, "kitty");
}

}  // namespace
}  // namespace orvane::app
