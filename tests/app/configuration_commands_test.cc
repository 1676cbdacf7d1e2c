// `orvane status`, `enable`, `disable`, `language`, `favorites` and `terminal`, run as
// a person runs them, against the real preference files.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/foundation/property_list.h"
#include "platform/linux/file_preferences.h"
#include "tests/app/orvane_harness.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives the command-line program as a user would and judges each run by its exit code, its two
// output streams and what ends up on disk. A test first sets up a state through commands, harness
// helpers or direct file edits, then runs a command and reads the saved configuration back, so
// nothing rests on the program's own word. Order matters within a test: a first command has to
// create the configuration before its token can be compared, and later steps build on the
// favourites left by earlier ones. Refusals are proved by a snapshot taken before and compared
// after. Exit code 1 stands for a refused value or a failed change, 2 for a command line that
// cannot be used.
class ConfigurationCommandsTest : public OrvaneTest {
 protected:
  // An application bundle of the person's own, with an Info.plist.
  std::filesystem::path makeAppBundle(const std::string& name, const std::string& identifier) {
    // The plist belongs inside Contents, so this is the inner folder; callers get its parent, the
    // ".app" folder, which is the path a person would pass to `favorites add`.
    const auto bundle = makeFolder("Apps/" + name + ".app/Contents");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before a command reads it. Name and identifier go into the XML unescaped: a "&" or "<" in
    // either would make the plist malformed.
    std::ofstream(bundle / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
        << "<key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
    return bundle.parent_path();
  }

  // Lists the identifiers in stored order, which is what the move tests compare. A configuration
  // must already be stored, because the result is dereferenced without a check.
  std::vector<std::string> favoriteIds() {
    std::vector<std::string> ids;
    // Held in a local so that it outlives the loop. Chained into the range expression, the
    // temporary could be destroyed before the first iteration while the list still referred into
    // it.
    const auto configuration = storedConfiguration();
    for (const auto& app : configuration->settings().favoriteApps())
      ids.push_back(app.bundleIdentifier());
    return ids;
  }
};

TEST_F(ConfigurationCommandsTest, FirstRunSavesOneConfigurationFromTheLocale) {
  struct Row {
    std::map<std::string, std::string> locale;
    std::string language;
  };
  // The rows pin the order of precedence: LC_ALL beats LANG (German over Chinese gives "en") and
  // LC_MESSAGES beats LANG (Chinese over French gives "zh"). Letter case is ignored, and the
  // locales here that are not Chinese all give "en".
  const std::vector<Row> rows = {
      {{{"LANG", "zh_CN.UTF-8"}}, "zh"},
      {{{"LANG", "ZH_tw"}}, "zh"},
      {{{"LANG", "en_GB.UTF-8"}}, "en"},
      {{{"LANG", "C"}}, "en"},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "zh_HK.UTF-8"}}, "zh"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ", language " + rows[i].language);
    // Without the folder nothing is stored, which makes each row a first run of its own.
    std::filesystem::remove_all(preferencesFolder());
    // Clears what an earlier row set. Otherwise the LC_ALL of the German row would still win in
    // the last row and turn its expected "zh" into "en". LANG needs no clearing because each row
    // sets it.
    unsetEnv("LC_ALL");
    unsetEnv("LC_MESSAGES");
    for (const auto& [name, value] : rows[i].locale) setEnv(name, value);
    const auto first = run({"status"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_THAT(first.err, HasSubstr("first run"));
    // Exactly one newline means the first-run notice is a single line and nothing else was written
    // to the error stream.
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
    EXPECT_THAT(first.out, HasSubstr("Menu: on"));
    const auto stored = storedConfiguration();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->settings().isEnabled());
    EXPECT_EQ(stored->languageCode(), rows[i].language);

    // An equal token shows that the second run read the saved configuration and did not draw a new
    // one.
    const auto second = run({"status"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_THAT(second.err, Not(HasSubstr("first run")));
    EXPECT_EQ(storedConfiguration()->token(), stored->token());
  }
}

TEST_F(ConfigurationCommandsTest, EveryCommandButOpenSetsUpAndNoneOverwritesAStoredOne) {
  // Each command starts from an empty state, so each has to do the setup by itself and not profit
  // from the one before it.
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"menu"}, {"favorites", "list"}, {"terminal"}, {"enable"}}) {
    SCOPED_TRACE(command.front());
    std::filesystem::remove_all(preferencesFolder());
    const auto result = run(command);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("first run"));
    EXPECT_TRUE(storedConfiguration());
  }

  // Opening a request is the exception: with nothing stored it must fail and leave no preference
  // file behind. The request here also carries no token, and just a non-zero exit is asked for.
  std::filesystem::remove_all(preferencesFolder());
  const auto refused = run({"open", "-"}, "orvane-finder://action/go");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(preferenceFile("com.orvane.app.finder-menu")));

  // Switched off and "fr" are values a first run would not choose, as it saves an enabled menu
  // with "zh" or "en". A configuration replaced by a fresh one would therefore show in the
  // comparison below.
  storeConfiguration(FinderContextMenuSettings(false), "fr");
  const auto before = storedConfiguration();
  for (const auto& command :
       std::vector<std::vector<std::string>>{{"status"}, {"menu"}, {"favorites"}}) {
    const auto result = run(command);
    EXPECT_THAT(result.err, Not(HasSubstr("first run")));
  }
  EXPECT_EQ(storedConfiguration(), before);
}

TEST_F(ConfigurationCommandsTest, AnUnreadableStoredValueIsReportedAndLeftAlone) {
  FilePreferences preferences(preferencesFolder());
  // The property list itself is valid and has data under the right key; just the record inside
  // that data is unreadable. This reaches the decoding step and not the file parser.
  preferences.setValue("configuration", plist::Value(plist::Data{1, 2, 3}),
                       "com.orvane.app.finder-menu");
  ASSERT_TRUE(preferences.synchronize("com.orvane.app.finder-menu"));
  // Raw bytes are compared because an unreadable record cannot be compared as a configuration.
  const std::string bytes = readFile(preferenceFile("com.orvane.app.finder-menu"));
  for (const auto& command :
       std::vector<std::vector<std::string>>{{"status"}, {"enable"}, {"language", "zh"}}) {
    const auto result = run(command);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot be read"));
  }
  EXPECT_EQ(readFile(preferenceFile("com.orvane.app.finder-menu")), bytes);
}

TEST_F(ConfigurationCommandsTest, EnableDisableAndLanguageKeepTheToken) {
  ASSERT_EQ(run({"status"}).exitCode, 0);
  // Every change below rewrites the stored configuration, and the last line of the test checks
  // that this token came through all of them.
  const auto token = storedConfiguration()->token();

  auto result = run({"disable"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, HasSubstr("now off"));
  EXPECT_FALSE(storedConfiguration()->settings().isEnabled());
  // Repeating the command is no error; the wording tells the user that nothing had to change.
  EXPECT_THAT(run({"disable"}).out, HasSubstr("already off"));
  EXPECT_THAT(run({"status"}).out, HasSubstr("Menu: off"));

  result = run({"enable"});
  EXPECT_THAT(result.out, HasSubstr("now on"));
  EXPECT_TRUE(storedConfiguration()->settings().isEnabled());

  // The code is stored exactly as typed, while the reply names the language the menu will use. So
  // "zh-Hant" and "ZH-hant" are kept as two different spellings, and "fr" is stored although the
  // menu falls back to English.
  result = run({"language", "zh-Hant"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, HasSubstr("Chinese"));
  EXPECT_EQ(storedConfiguration()->languageCode(), "zh-Hant");
  result = run({"language", "ZH-hant"});
  EXPECT_EQ(storedConfiguration()->languageCode(), "ZH-hant");
  result = run({"language", "fr"});
  EXPECT_THAT(result.out, HasSubstr("English"));

  // A refused code is exit 1 and changes nothing; only a missing one is a usage error.
  for (const std::string code : {"\xff\xfe", ""}) {
    result = run({"language", code});
    // The length is printed in place of the code, since the first is not valid UTF-8 and the
    // second is empty; they show up as 2 and 0 bytes.
    EXPECT_EQ(result.exitCode, 1) << "a code of " << code.size() << " bytes";
    EXPECT_THAT(result.err, HasSubstr("the language code is"));
  }
  // "fr" was the last accepted code, so both refusals left it in place.
  EXPECT_EQ(storedConfiguration()->languageCode(), "fr");
  EXPECT_EQ(run({"language"}).exitCode, 2);

  // Surrounding spaces give a warning and not a refusal, and they are stored untrimmed. The plain
  // "zh" that follows shows the warning does not stick.
  result = run({"language", " zh "});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.err, HasSubstr("has spaces around it"));
  EXPECT_EQ(storedConfiguration()->languageCode(), " zh ");
  EXPECT_THAT(run({"language", "zh"}).err, Not(HasSubstr("spaces")));

  EXPECT_EQ(storedConfiguration()->token(), token);
}

TEST_F(ConfigurationCommandsTest, StatusShowsTheSettingsButNeverTheToken) {
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  ASSERT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
  // run() checks every output for the token, in either letter case.
  const auto status = run({"status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_THAT(status.out, HasSubstr("1. Example Editor (org.example.Editor)"));
  EXPECT_THAT(status.out, HasSubstr(preferenceFile("com.orvane.app.finder-menu").string()));
  const std::string token = storedConfiguration()->token().uuidString();
  // The first eight characters are the UUID's first group, so a shortened token would be caught
  // too, which a search for the whole text would miss.
  EXPECT_THAT(status.out, Not(HasSubstr(token.substr(0, 8))));
}

TEST_F(ConfigurationCommandsTest, AddingADesktopApplicationWritesItsWrapperBundle) {
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  // The file name with its ".desktop" ending is accepted, and the ending is dropped: the favourite
  // and its wrapper are both named "org.example.Editor".
  const auto result = run({"favorites", "add", "org.example.Editor.desktop"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto wrapper = root() / "data/orvane/Applications/org.example.Editor.app";
  const auto apps = storedConfiguration()->settings().favoriteApps();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].bundleIdentifier(), "org.example.Editor");
  EXPECT_EQ(apps[0].name(), "Example Editor");
  // The favourite points at the wrapper bundle and not at the desktop entry, so the wrapper has to
  // exist for as long as the favourite does.
  EXPECT_EQ(apps[0].url().path(), wrapper.string());

  const std::string bytes = readFile(wrapper / "Contents/Info.plist");
  // The span only views the bytes, so the string has to stay alive during decoding. The result
  // holds either a value or an error, which is why the alternative is asserted before it is taken
  // out.
  auto decoded =
      plist::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(std::holds_alternative<plist::Value>(decoded));
  const auto& info = std::get<plist::Value>(decoded);
  EXPECT_EQ(*info.find("CFBundleIdentifier")->string(), "org.example.Editor");
  EXPECT_EQ(*info.find("CFBundleName")->string(), "Example Editor");
  EXPECT_EQ(*info.find("OrvaneDesktopEntry")->string(), "org.example.Editor");

  // The app made this wrapper, so removing the favourite deletes it as well. Bundles the user
  // supplied are treated differently, as the next test shows.
  EXPECT_EQ(run({"favorites", "remove", "org.example.Editor"}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(wrapper));
}

TEST_F(ConfigurationCommandsTest, FavouritesAreAddedRemovedAndMovedOrClearlyRefused) {
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  addDesktopEntry("org.example.Viewer", "Example Viewer", "viewer");
  const auto tool = makeAppBundle("Tool", "com.example.tool");
  ASSERT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
  ASSERT_EQ(run({"favorites", "add", "org.example.Viewer"}).exitCode, 0);
  const auto added = run({"favorites", "add", tool.string()});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(favoriteIds(), (std::vector<std::string>{"org.example.Editor", "org.example.Viewer",
                                                     "com.example.tool"}));
  EXPECT_THAT(run({"favorites", "list"}).out,
              HasSubstr("3. Tool (com.example.tool) " + tool.string()));

  // Starting from Editor, Viewer, Tool, the first move gives Tool, Editor, Viewer. The second
  // names its favourite by position and takes the third, Viewer, to place 2, giving Tool, Viewer,
  // Editor. Positions count from 1 and refer to the list as it stands before the move.
  ASSERT_EQ(run({"favorites", "move", "com.example.tool", "1"}).exitCode, 0);
  ASSERT_EQ(run({"favorites", "move", "3", "2"}).exitCode, 0);
  EXPECT_EQ(favoriteIds(), (std::vector<std::string>{"com.example.tool", "org.example.Viewer",
                                                     "org.example.Editor"}));

  // Taken once ahead of all the refusals, so one comparison after the loop covers the whole table.
  const auto before = storedConfiguration();
  const std::string notApp = makeFolder("Apps/Plain").string();
  makeFolder("Apps/Empty.app");
  std::ofstream(root() / "Apps/File.app") << "not a folder";
  struct Refusal {
    std::vector<std::string> args;
    std::string says;
  };
  // Each is a refused value (exit 1), never a command line that does not parse.
  const std::vector<Refusal> refusals = {
      {{"favorites", "add", "org.example.Editor"}, "already a favourite"},
      {{"favorites", "add", tool.string()}, "already a favourite"},
      // The message names every folder searched, the system ones included.
      {{"favorites", "add", "org.example.Missing"},
       "searched " + (root() / "data/applications").string() + ", " +
           (root() / "sysdata/applications").string()},
      {{"favorites", "add", notApp}, "not an application bundle"},
      {{"favorites", "add", (root() / "Apps/Empty.app").string()},
       "Empty.app has no Contents/Info.plist; "},
      {{"favorites", "add", (root() / "Apps/Gone.app").string()}, "Gone.app does not exist"},
      {{"favorites", "add", (root() / "Apps/File.app").string()}, "File.app is not a folder"},
      {{"favorites", "remove", "org.example.Missing"}, "not a favourite"},
      {{"favorites", "remove", "7"}, "no favourite at position 7"},
      {{"favorites", "remove", (root() / "Apps/Other.app").string()}, "not a favourite"},
      {{"favorites", "move", "org.example.Editor", "4"}, "between 1 and 3"},
      {{"favorites", "move", "org.example.Editor", "0"}, "between 1 and 3"},
      {{"favorites", "move", "2", "second"}, "between 1 and 3"},
  };
  for (const auto& refusal : refusals) {
    // Indexing is fine because each row has at least three arguments; a shorter row added to the
    // table would read past the end.
    SCOPED_TRACE(refusal.args[1] + " " + refusal.args[2]);
    const auto result = run(refusal.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(refusal.says));
  }
  EXPECT_EQ(storedConfiguration(), before);

  // A favourite is named for removal as the list shows it: its name, the bundle path it
  // was added with (a trailing "/" or "." and ".." do not matter), or its position.
  ASSERT_EQ(run({"favorites", "remove", "Example Viewer"}).exitCode, 0);
  EXPECT_EQ(favoriteIds(), (std::vector<std::string>{"com.example.tool", "org.example.Editor"}));
  // The path becomes "Tool.app/../Tool.app/", which differs from the stored text but leads to the
  // same folder, so the match cannot be a plain comparison of strings.
  ASSERT_EQ(run({"favorites", "remove", (tool / "../Tool.app/").string()}).exitCode, 0);
  EXPECT_EQ(favoriteIds(), (std::vector<std::string>{"org.example.Editor"}));
  // A bundle of the person's own is never deleted with its favourite.
  EXPECT_TRUE(std::filesystem::exists(tool / "Contents/Info.plist"));

  // A name that two favourites share names neither.
  const auto twin = makeAppBundle("Example Editor", "com.example.twin");
  // The list is now Editor, then the twin, two different identifiers under one display name.
  ASSERT_EQ(run({"favorites", "add", twin.string()}).exitCode, 0);
  const auto ambiguous = run({"favorites", "remove", "Example Editor"});
  EXPECT_EQ(ambiguous.exitCode, 1);
  EXPECT_THAT(ambiguous.err, HasSubstr("several favourites are named \"Example Editor\""));
  // A position is still unambiguous where the name is not. Position 1 is the Editor, so the twin
  // remains.
  ASSERT_EQ(run({"favorites", "remove", "1"}).exitCode, 0);
  EXPECT_EQ(favoriteIds(), (std::vector<std::string>{"com.example.twin"}));
}

// A favourite that is not stored takes the wrapper bundle made for it along; one that
// was there before stays.
TEST_F(ConfigurationCommandsTest, AFailedAddLeavesNothingBehind) {
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  addDesktopEntry("org.example.Viewer", "Example Viewer", "viewer");
  storeConfiguration(FinderContextMenuSettings(true), "en");
  ASSERT_EQ(run({"favorites", "add", "org.example.Viewer"}).exitCode, 0);
  // Storing an empty configuration again forgets the Viewer favourite but leaves its wrapper on
  // disk. The add in the loop is then not refused as a duplicate and meets a wrapper that was
  // there before.
  storeConfiguration(FinderContextMenuSettings(true), "en");
  const auto wrappers = root() / "data/orvane/Applications";
  ASSERT_TRUE(std::filesystem::exists(wrappers / "org.example.Viewer.app"));
  const auto before = storedConfiguration();

  // With the preference service's lock file replaced by a folder, every save fails.
  std::filesystem::remove(preferencesFolder() / ".lock");
  // A folder cannot be opened for writing as a lock file, and this also holds when the tests run
  // as root, where taking away permissions would have no effect.
  std::filesystem::create_directory(preferencesFolder() / ".lock");
  // The Editor's wrapper is created by the failing command and has to go again; the Viewer's is
  // older and has to survive the same failure.
  for (const std::string id : {"org.example.Editor", "org.example.Viewer"}) {
    SCOPED_TRACE(id);
    const auto result = run({"favorites", "add", id});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("could not save"));
  }
  EXPECT_EQ(storedConfiguration(), before);
  EXPECT_FALSE(std::filesystem::exists(wrappers / "org.example.Editor.app"));
  EXPECT_TRUE(std::filesystem::exists(wrappers / "org.example.Viewer.app/Contents/Info.plist"));

  // Nor are the folders made for a first wrapper left behind.
  std::filesystem::remove_all(root() / "data/orvane");
  // With the whole tree gone, this add has to create both "orvane" and "Applications" before the
  // save fails, and the clean-up has to take both away.
  EXPECT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(root() / "data/orvane"));
}

TEST_F(ConfigurationCommandsTest, TheSeventeenthFavouriteIsRefused) {
  // The limit is met from both sides: number 16 still fits and number 17 is the first one refused.
  for (int i = 1; i <= 17; ++i) {
    const std::string id = "org.example.App" + std::to_string(i);
    addDesktopEntry(id, "App " + std::to_string(i), "app" + std::to_string(i));
    const auto result = run({"favorites", "add", id});
    if (i <= 16) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
    } else {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_THAT(result.err,
                  HasSubstr("orvane: refused: the menu holds at most 16 favourites; remove one "
                            "first with `orvane favorites remove`\n"));
      // The refusal must come without a leftover wrapper, since no stored favourite would ever
      // lead to its removal.
      EXPECT_FALSE(std::filesystem::exists(root() / "data/orvane/Applications" / (id + ".app")));
    }
  }
  EXPECT_EQ(storedConfiguration()->settings().favoriteApps().size(), 16u);
}

TEST_F(ConfigurationCommandsTest, TheTerminalChoiceLivesInTheAppsOwnDomain) {
  // The program has to be installed before it can be chosen; an unknown name is refused further
  // down.
  addFake("kitty");
  ASSERT_EQ(run({"status"}).exitCode, 0);
  // The exact bytes of the shared file are kept so that a later comparison shows that choosing a
  // terminal did not even rewrite its contents.
  const auto shared = readFile(preferenceFile("com.orvane.app.finder-menu"));
  EXPECT_THAT(run({"terminal"}).out, HasSubstr("none chosen"));

  auto result = run({"terminal", "kitty"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(run({"terminal"}).out, HasSubstr("Terminal: kitty"));
  // A separate reader looks in the preference file itself, so the choice is shown to be stored
  // under "terminal" in the app's own domain and not merely reported.
  FilePreferences preferences(preferencesFolder());
  EXPECT_EQ(*preferences.copyValue("terminal", "com.orvane.app")->string(), "kitty");
  EXPECT_EQ(readFile(preferenceFile("com.orvane.app.finder-menu")), shared);

  result = run({"terminal", "no-such-terminal"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("no program named"));
  EXPECT_THAT(run({"terminal"}).out, HasSubstr("Terminal: kitty"));

  // Resetting clears the choice, not the program: kitty is still installed and is now picked as
  // the fallback.
  EXPECT_EQ(run({"terminal", "--reset"}).exitCode, 0);
  EXPECT_THAT(run({"terminal"}).out, HasSubstr("none chosen; kitty is used"));
}

TEST_F(ConfigurationCommandsTest, AMissingOrUnknownCommandListsTheCommands) {
  // Creates the configuration, so that the request below carries the real token and its masking is
  // put to the test.
  ASSERT_EQ(run({"status"}).exitCode, 0);
  const std::string request =
      "orvane-finder://action/go?token=" + storedConfiguration()->token().uuidString();
  struct Row {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Row> rows = {
      {{"bogus"}, "unknown command 'bogus'"},
      {{"bogus", "status"}, "unknown command 'bogus'"},
      {{}, "no command given"},
      // Mistaken for a command, a request URL is echoed without its token (the
      // harness checks that no output shows it).
      {{request}, "unknown command 'orvane-finder://action/go?token=…'"},
      {{"new\nline"}, "unknown command 'new\\nline'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    const auto result = run(row.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(row.says));
    // Whatever the mistake was, the error text must also name the available commands, so each row
    // is checked for a sample of them.
    for (const char* command : {"status", "favorites", "terminal", "open", "menu"})
      EXPECT_THAT(result.err, HasSubstr(command));
  }

  const auto version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // ORVANE_VERSION is a macro holding a string literal, which the compiler joins with its
  // neighbours. The full output is compared, so an extra line would fail.
  EXPECT_EQ(version.out, "orvane " ORVANE_VERSION "\n");
}

TEST_F(ConfigurationCommandsTest, StatusNamesTheTerminalThatWouldStart) {
  const std::string bin = (root() / "bin").string();
  struct Row {
    std::vector<std::string> installed;
    std::optional<std::string> chosen;
    std::string says;
  };
  // A stored choice wins over the order of the fallback list, and it is still reported when that
  // program is missing, even with kitty available in the last row.
  const std::vector<Row> rows = {
      {{}, std::nullopt, "Terminal: none found: none of xdg-terminal-exec, "},
      // kitty comes before xterm in the fallback list.
      {{"xterm", "kitty"}, std::nullopt, "Terminal: none chosen; kitty is used (" + bin + "/kitty"},
      {{"xterm", "kitty"}, "xterm", "Terminal: xterm (" + bin + "/xterm)\n"},
      {{"kitty"}, "xterm", "Terminal: xterm, which is not installed (not found on PATH)"},
  };
  ASSERT_EQ(run({"status"}).exitCode, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // Both programs are taken away first, so that just those of the current row are installed.
    for (const char* name : {"xterm", "kitty"}) removeFake(name);
    for (const auto& name : rows[i].installed) addFake(name);
    FilePreferences preferences(preferencesFolder());
    // Writing no value removes the key, so a row without a choice does not inherit one from an
    // earlier row.
    preferences.setValue(
        "terminal", rows[i].chosen ? std::optional<plist::Value>(*rows[i].chosen) : std::nullopt,
        "com.orvane.app");
    // The value has to reach the file before the command starts, as the command reads the
    // preferences from disk.
    ASSERT_TRUE(preferences.synchronize("com.orvane.app"));
    const auto status = run({"status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_THAT(status.out, HasSubstr(rows[i].says));
    EXPECT_THAT(run({"terminal"}).out, HasSubstr(rows[i].says));
  }
}

TEST_F(ConfigurationCommandsTest, ConfigurationFilesStayPrivate) {
  addFake("kitty");
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  // Between them these commands write the shared domain and the app's own, so the files of both
  // are there to be checked.
  for (const auto& command :
       std::vector<std::vector<std::string>>{{"status"},
                                             {"disable"},
                                             {"enable"},
                                             {"language", "zh"},
                                             {"favorites", "add", "org.example.Editor"},
                                             {"terminal", "kitty"}})
    ASSERT_EQ(run(command).exitCode, 0);
  struct stat status {};
  ASSERT_EQ(::stat(preferencesFolder().c_str(), &status), 0);
  // The mask 07777 takes in the set-user, set-group and sticky bits besides the usual nine, so the
  // mode must be exactly 0700.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(preferencesFolder())) {
    ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << entry.path();
    ++files;
  }
  // Guards against a hollow pass: in an empty folder the loop would check nothing. At least the
  // two domains' files must have been seen.
  EXPECT_GE(files, 2u);
}

// Changes run at the same moment are applied one after another: each sees what the one
// before it saved, so none is lost and the limit of 16 holds.
TEST_F(ConfigurationCommandsTest, ChangesRunAtOnceAreAllKept) {
  addFake("kitty");
  std::vector<std::vector<std::string>> commands;
  // Twenty adds compete for sixteen places. Which four lose depends on timing, so the test counts
  // results and does not expect particular names.
  for (int i = 1; i <= 20; ++i) {
    const std::string id = "org.example.App" + std::to_string(i);
    addDesktopEntry(id, "App " + std::to_string(i), "app" + std::to_string(i));
    commands.push_back({"favorites", "add", id});
  }
  commands.push_back({"disable"});
  commands.push_back({"language", "zh-Hans"});
  commands.push_back({"terminal", "kitty"});

  const auto results = runAtOnce(commands);
  std::size_t added = 0;
  std::size_t refused = 0;
  std::size_t firstRuns = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& result = results[i];
    SCOPED_TRACE(commands[i].back() + ": " + result.err);
    if (result.err.find("first run") != std::string::npos) ++firstRuns;
    // Indexes 20 to 22 are the disable, language and terminal commands. They do not touch the
    // limit and must succeed wherever they fall in the sequence.
    if (i >= 20) {
      EXPECT_EQ(result.exitCode, 0);
    } else if (result.exitCode == 0) {
      EXPECT_THAT(result.out, HasSubstr("Added "));
      ++added;
    } else {
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_THAT(result.err,
                  HasSubstr("refused: the menu holds at most 16 favourites; remove one first "
                            "with `orvane favorites remove`"));
      EXPECT_FALSE(std::filesystem::exists(root() / "data/orvane/Applications" /
                                           (commands[i].back() + ".app")));
      ++refused;
    }
  }
  EXPECT_EQ(added, 16u);
  EXPECT_EQ(refused, 4u);
  // All commands start with nothing stored, yet just one may create the configuration; a second
  // creation would discard changes saved in between.
  EXPECT_EQ(firstRuns, 1u);

  const auto stored = storedConfiguration();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->settings().favoriteApps().size(), 16u);
  EXPECT_FALSE(stored->settings().isEnabled());
  EXPECT_EQ(stored->languageCode(), "zh-Hans");
  EXPECT_THAT(run({"terminal"}).out, HasSubstr("Terminal: kitty"));
  // Sixteen wrappers match the sixteen stored favourites, so neither a lost nor a leftover bundle
  // has slipped through.
  std::size_t wrappers = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(root() / "data/orvane/Applications"))
    ++wrappers;
  EXPECT_EQ(wrappers, 16u);
}

// Whatever stands at the lock's path, a change neither waits on it nor writes through it.
TEST_F(ConfigurationCommandsTest, ALockFileThatIsNotAPlainFileOfTheUsersIsRefused) {
  ASSERT_EQ(run({"status"}).exitCode, 0);
  const auto before = storedConfiguration();
  const auto lock = preferencesFolder() / "com.orvane.app.finder-menu.lock";
  // The target of the planted link. It does not exist at the start, so its appearance would prove
  // that a command had followed the link.
  const auto elsewhere = root() / "elsewhere";
  struct Row {
    std::string found;
    std::function<void()> plant;
  };
  // The lambdas capture by reference and run later in the loop, while the paths they use are still
  // in scope.
  std::vector<Row> rows = {
      {"a folder", [&] { std::filesystem::create_directory(lock); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      // A link to a file not there yet: following it would create that file.
      {"a symbolic link", [&] { std::filesystem::create_symlink(elsewhere, lock); }},
  };
  // Only root can give a file to another user.
  if (::geteuid() == 0)
    rows.push_back({"a file of another user (uid 65534)", [&] {
                      // Braces matter here: with parentheses the statement would declare a new
                      // stream named "lock" and create no file.
                      std::ofstream{lock};
                      ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                    }});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.found);
    // Clears what the previous row planted, and in the first round a lock file that `status` may
    // have left. A symbolic link is removed itself, not what it points to.
    std::filesystem::remove_all(lock);
    row.plant();
    const auto result = run({"disable"});
    EXPECT_EQ(result.exitCode, 1);
    // The message must name the path and what was found there, so the user knows what to remove.
    EXPECT_THAT(result.err, HasSubstr(lock.string() + " is " + row.found +
                                      ", where the app keeps its lock file; remove it"));
    EXPECT_EQ(storedConfiguration(), before);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
}

TEST_F(ConfigurationCommandsTest, FirstRunsAtOnceSaveOneConfiguration) {
  // Twenty identical commands start with nothing stored; one of them saves and the others have to
  // use what it saved.
  const auto results = runAtOnce(std::vector<std::vector<std::string>>(20, {"status"}));
  std::size_t firstRuns = 0;
  for (const auto& result : results) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Menu: on"));
    if (result.err.find("first run") != std::string::npos) ++firstRuns;
  }
  // Every save of a first configuration draws a new token; one save, one token.
  EXPECT_EQ(firstRuns, 1u);
  EXPECT_TRUE(storedConfiguration());
}

}  // namespace
}  // namespace orvane::testing
