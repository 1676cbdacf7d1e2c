// `orvane open`: request URLs checked against the stored token, then carried out by
// starting fake programs that record exactly what reached them.
#include <fstream>

#include "platform/foundation/url.h"
#include "platform/linux/file_preferences.h"
#include "shared/requests/finder_context_menu_request.h"
#include "shared/requests/finder_hidden_files_preference.h"
#include "tests/app/orvane_harness.h"
#include "tests/support/private_session_bus.h"

namespace orvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Each test builds a request URL from the token on disk, hands it to the app through `run`, then
// reads what the fake programs recorded. Requests are made by the same FinderContextMenuRequest
// type throughout, and URLs are written out by hand just where a test needs a broken one.
class OpenCommandTest : public OrvaneTest {
 protected:
  // The `status` run must come before any URL is built: token() dereferences the stored
  // configuration without a check, so the tests count on one being on disk by the time this
  // returns.
  void SetUp() override { ASSERT_EQ(run({"status"}).exitCode, 0); }

  // Read from the preferences folder again on each call, so it follows whatever the app stored
  // last. Calling it with no configuration stored would dereference an empty optional.
  UUID token() { return storedConfiguration()->token(); }

  // A request that yields no URL fails the test here but does not stop it. The empty string then
  // goes on to the app, which refuses it as not being a request URL.
  std::string requestURL(const FinderContextMenuRequest& request) {
    const auto url = request.url(token());
    EXPECT_TRUE(url);
    return url ? url->absoluteString() : "";
  }

  // The folder need not exist, which the tests for missing folders rely on. The result of fileURL
  // is dereferenced unchecked, so pass a path it can turn into a URL.
  std::string terminalURL(const std::filesystem::path& folder) {
    return requestURL(FinderContextMenuRequest::openTerminal(*URL::fileURL(folder.string(), true)));
  }

  // The one record of a program started in the foreground (the app does not wait for
  // it, so it may still be running).
  Record only(const std::string& program) {
    auto found = waitForRecords(program);
    // The check is not fatal, so the function must still return something: an empty record when
    // nothing arrived, or the oldest one when there are several, as records() sorts by time.
    EXPECT_EQ(found.size(), 1u) << program;
    return found.empty() ? Record{} : found.front();
  }

  // Installs a schema with GNOME's hidden-files key, compiled for GSettings.
  void installFileChooserSchema() {
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written and closed before the compiler below reads it.
    std::ofstream(root() / "schemas/org.gtk.gtk4.Settings.FileChooser.gschema.xml")
        << "<schemalist><schema id=\"org.gtk.gtk4.Settings.FileChooser\" "
           "path=\"/org/gtk/gtk4/settings/file-chooser/\"><key name=\"show-hidden\" "
           "type=\"b\"><default>false</default></key></schema></schemalist>\n";
    // The full path is needed because runProgram does no PATH search, and the tests' own PATH
    // holds nothing but fakes. The compiled result lands in the same folder, which
    // GSETTINGS_SCHEMA_DIR names for the app.
    const auto compiled =
        runProgram("/usr/bin/glib-compile-schemas", {(root() / "schemas").string()});
    // A failed ASSERT leaves just this helper; the calling test goes on without the schema and
    // fails at its own checks.
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
  }
};

// The desktop entry's Exec line holds the absolute path of the fake, so argv[0] is that full path
// here, whereas the terminals below are started under their bare names.
TEST_F(OpenCommandTest, LaunchFavoriteStartsTheDesktopApplication) {
  addDesktopEntry("org.example.Editor", "Example Editor", "editor", "--new-window");
  ASSERT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
  const auto result = run(
      {"open", "-"}, requestURL(FinderContextMenuRequest::launchFavorite("org.example.Editor")));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto record = only("editor");
  EXPECT_THAT(record.argv, ElementsAre((root() / "bin/editor").string(), "--new-window"));
  // A request URL contains `token=`, so one handed on in an environment variable would match here.
  for (const auto& variable : record.environ) EXPECT_THAT(variable, Not(HasSubstr("token")));
}

// Walks down the app's list of terminals: all are installed at first, and each round removes the
// one that was just used, so the next row must be picked in the following round.
TEST_F(OpenCommandTest, OpenTerminalUsesEachTerminalsOwnFolderOption) {
  const auto folder = makeFolder("work/project");
  const std::string path = folder.string();
  struct Row {
    std::string terminal;
    std::vector<std::string> arguments;
  };
  // The order of the rows is the order of preference under test. Arguments exclude argv[0]; an
  // empty list means the terminal learns the folder from its working directory alone. For konsole
  // the full expected argv is `konsole`, `--workdir` and the path.
  const std::vector<Row> rows = {
      {"xdg-terminal-exec", {"--dir=" + path}},
      {"x-terminal-emulator", {}},
      {"gnome-terminal", {"--working-directory=" + path}},
      {"konsole", {"--workdir", path}},
      {"xfce4-terminal", {"--working-directory=" + path}},
      {"kitty", {"--directory=" + path}},
      {"alacritty", {"--working-directory", path}},
      {"wezterm", {"start", "--cwd", path}},
      {"foot", {"--working-directory=" + path}},
      {"xterm", {}},
  };
  // Installing the whole list before the first run makes each round prove precedence over the rows
  // after it, not just that the terminal works when alone.
  for (const auto& row : rows) addFake(row.terminal);
  // Nothing configured: the first of the list that is installed, each in turn.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.terminal);
    const auto result = run({"open", "-"}, terminalURL(folder));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Waiting for the record before the link is removed below matters, since the app returns
    // without waiting for the terminal.
    const auto record = only(row.terminal);
    std::vector<std::string> expected = {row.terminal};
    expected.insert(expected.end(), row.arguments.begin(), row.arguments.end());
    EXPECT_EQ(record.argv, expected);
    EXPECT_EQ(record.cwd, path);
    // The app itself got the URL, token included, on standard input; an empty record shows that
    // none of it was left for the terminal to read.
    EXPECT_EQ(record.stdinText, "");
    // Without this the same terminal would win again, and the next round would wait for a record
    // that never comes.
    removeFake(row.terminal);
  }
}

// `foot` stands far below `xdg-terminal-exec` in the default order, so its being started can come
// only from the configured choice.
TEST_F(OpenCommandTest, AConfiguredTerminalComesFirst) {
  addFake("xdg-terminal-exec");
  addFake("foot");
  ASSERT_EQ(run({"terminal", "foot"}).exitCode, 0);
  const auto folder = makeFolder("here");
  ASSERT_EQ(run({"open", "-"}, terminalURL(folder)).exitCode, 0);
  EXPECT_THAT(only("foot").argv, ElementsAre("foot", "--working-directory=" + folder.string()));
  EXPECT_THAT(records("xdg-terminal-exec"), IsEmpty());

  // `xdg-terminal-exec` is still installed at this point, so the failure shows that a configured
  // terminal that has gone missing is reported and not replaced by the next one in the list.
  removeFake("foot");
  const auto missing = run({"open", "-"}, terminalURL(folder));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("configured terminal \"foot\" is not installed"));
}

// gnome-terminal takes the folder inside an option, so each name is checked in both argv and the
// working directory. The names hold what a shell would split, expand or run, what an option parser
// would take for a flag, and what URL decoding could mangle, such as a literal `%41`, which must
// not turn into `A`.
TEST_F(OpenCommandTest, HostileFolderNamesReachTheTerminalOnlyAsArgvAndWorkingDirectory) {
  addFake("gnome-terminal");
  const std::vector<std::string> names = {"with space",
                                          "quote's \"double\"",
                                          "semi;colon && echo hi",
                                          "$(touch pwned)`touch pwned`",
                                          "new\nline",
                                          "-rf",
                                          "--help",
                                          "back\\slash %41 &token=x"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto folder = makeFolder("hostile/" + name);
    const auto result = run({"open", "-"}, terminalURL(folder));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto found = waitForRecords("gnome-terminal", 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0].argv,
                ElementsAre("gnome-terminal", "--working-directory=" + folder.string()));
    EXPECT_EQ(found[0].cwd, folder.string());
    // Emptying the folder lets the next round expect exactly one record again. It has to be
    // created anew at once, because records() iterates over it and would throw if it were absent.
    std::filesystem::remove_all(root() / "records");
    std::filesystem::create_directories(root() / "records");
  }
  // A shell that ran `touch pwned` would leave the file in its working directory; `home` is where
  // the harness starts the app by default.
  EXPECT_FALSE(std::filesystem::exists(root() / "home/pwned"));
  EXPECT_FALSE(std::filesystem::exists("/pwned"));
}

// No terminal is installed for either run, so the first message also shows that the folder is
// checked before a terminal is looked for.
TEST_F(OpenCommandTest, AMissingFolderOrNoTerminalIsReported) {
  auto result = run({"open", "-"}, terminalURL(root() / "gone"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("no such folder"));
  result = run({"open", "-"}, terminalURL(makeFolder("there")));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("no terminal program was found"));
}

TEST_F(OpenCommandTest, ShowAndHideHiddenFilesSetBothPreferences) {
  installFileChooserSchema();
  FilePreferences preferences(preferencesFolder());
  // The third round repeats the first value so that switching on is tested both from an unset
  // preference and from one that was switched off.
  for (const bool visible : {true, false, true}) {
    SCOPED_TRACE(visible);
    const auto result =
        run({"open", "-"}, requestURL(FinderContextMenuRequest::showHiddenFiles(visible)));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("GNOME Files follows"));
    EXPECT_EQ(FinderHiddenFilesPreference::visibility(FinderHiddenFilesPreference::preferenceDomain,
                                                      preferences),
              visible);
    // This is the file GLib's keyfile backend writes below XDG_CONFIG_HOME; the harness selects
    // that backend, so no dconf service is needed.
    EXPECT_THAT(readFile(root() / "config/glib-2.0/settings/keyfile"),
                HasSubstr(std::string("show-hidden=") + (visible ? "true" : "false")));
  }
}

// No schema is installed here, and the schema and system data folders given to the app are empty,
// so GSettings finds no hidden-files key. That counts as success, with GNOME left out of the
// message.
TEST_F(OpenCommandTest, ShowHiddenFilesWithoutGnomeSetsOnlyTheFinderPreference) {
  const auto result =
      run({"open", "-"}, requestURL(FinderContextMenuRequest::showHiddenFiles(true)));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, Not(HasSubstr("GNOME")));
  FilePreferences preferences(preferencesFolder());
  EXPECT_EQ(FinderHiddenFilesPreference::visibility(FinderHiddenFilesPreference::preferenceDomain,
                                                    preferences),
            true);
}

TEST_F(OpenCommandTest, GnomesSettingCountsOnlyWhenItWasSaved) {
  installFileChooserSchema();
  struct Row {
    std::string backend;
    int exitCode;
    std::string says;
  };
  // The two backends fail to save in different ways: dconf gives an error, which makes the command
  // fail, while the memory backend accepts the value and loses it when the process ends, which is
  // no failure.
  const std::vector<Row> rows = {
      // dconf saves through its service on the session bus, and there is none.
      {"dconf", 1, "GNOME's show-hidden setting could not be changed"},
      // Kept in memory, the setting reaches no other program: there is nothing to follow.
      {"memory", 0, "Hidden files are now shown.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.backend);
    setEnv("GSETTINGS_BACKEND", row.backend);
    // The first row leaves the preference at true, which would satisfy the check of the second
    // even if nothing were saved. On the first round there may be no file yet, and remove()
    // accepts that.
    std::filesystem::remove(
        preferenceFile(std::string(FinderHiddenFilesPreference::preferenceDomain)));
    const auto result =
        run({"open", "-"}, requestURL(FinderContextMenuRequest::showHiddenFiles(true)));
    EXPECT_EQ(result.exitCode, row.exitCode);
    // A failure and a success may speak on different streams, so one search over both serves the
    // two rows.
    EXPECT_THAT(result.out + result.err, HasSubstr(row.says));
    EXPECT_THAT(result.out, Not(HasSubstr("GNOME Files follows")));
    // The Finder preference is saved whatever became of GNOME's.
    FilePreferences preferences(preferencesFolder());
    EXPECT_EQ(FinderHiddenFilesPreference::visibility(FinderHiddenFilesPreference::preferenceDomain,
                                                      preferences),
              true);
  }
}

// A usable terminal, a desktop application and an existing folder are all in place, so a request
// that got through by mistake would have something to start and would leave a record.
TEST_F(OpenCommandTest, RefusedURLsRunNothingAndSayWhichRuleTheyBreak) {
  addFake("xterm");
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  const auto folder = makeFolder("target");
  // A random but well-formed UUID, so that the refusal is about the token's value and not its
  // form.
  const auto otherToken = UUID::random();
  const std::string good = terminalURL(folder);
  const std::string base = "orvane-finder://action/";
  const std::string withToken = "?token=" + token().uuidString();
  struct Row {
    std::string url;
    std::string says;
  };
  // Each row pairs a URL with a fragment of the message for the rule it breaks. Position counts as
  // well as presence: `go?id=x&token=...` carries the right token, yet is refused because the
  // token comes second. The `ACTION` row shows that the host is compared with its case.
  const std::vector<Row> rows = {
      {FinderContextMenuRequest::openTerminal(*URL::fileURL(folder.string(), true))
           .url(otherToken)
           ->absoluteString(),
       "its token is not this user's"},
      {base + "terminal?directory=" + folder.string(), "its first item is not the token"},
      {base + "go?id=x&token=" + token().uuidString(), "its first item is not the token"},
      {base + "go", "it carries no token"},
      {base + "go?token=not-a-uuid", "its token is malformed"},
      {"not a url at all", "not a well-formed URL"},
      {base + "go" + withToken + " x", "not a well-formed URL"},
      {"", "not an Orvane request URL"},
      {"https://action/go" + withToken, "not an Orvane request URL"},
      {"orvane-finder://ACTION/go" + withToken, "not an Orvane request URL"},
      {good + "#x", "user name, password, port or fragment"},
      {base + "run" + withToken, "unknown action \"/run\""},
      {base + "go/" + withToken, "unknown action \"/go/\""},
      {base + "terminal" + withToken + "&directory=tmp", "its directory item is malformed"},
      {base + "terminal" + withToken, "needs the item directory=<an absolute folder path"},
      {base + "favorite" + withToken + "&id=", "its id item is malformed"},
      {base + "favorite" + withToken + "&name=x", "carries the item id=<an application ID"},
      {good + "&id=x", "exactly one item after the token"},
      {base + "go" + withToken + "&directory=/a&directory=/b", "at most one item after the token"},
      {base + "show-hidden" + withToken + "&id=x", "carries nothing but the token"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // Both ways of passing a URL must give the same refusal. With `-` the URL goes to standard
    // input; otherwise it is the argument itself and the input stays empty.
    for (const auto& args :
         {std::vector<std::string>{"open", "-"}, std::vector<std::string>{"open", row.url}}) {
      const auto result = run(args, args[1] == "-" ? row.url : "");
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_THAT(result.err, HasSubstr("refused the request: "));
      EXPECT_THAT(result.err, HasSubstr(row.says));
      EXPECT_THAT(result.err, HasSubstr("Nothing was run"));
      EXPECT_THAT(result.out, IsEmpty());
    }
  }
  // Counts entries of any program, including `.partial` ones that records() leaves out.
  EXPECT_EQ(recordCount(), 0u);
}

TEST_F(OpenCommandTest, AFailureOfARequestFromTheExtensionIsAlsoShownOnTheDesktop) {
  const auto busFolder = makeFolder("bus");
  PrivateSessionBus bus(busFolder);
  bus.addService("org.freedesktop.Notifications",
                 {PrivateSessionBus::fakeService().string(), "notifications", busFolder.string()});
  // Takes the place of the harness's default address, which leads to no bus, for the runs that
  // follow.
  setEnv("DBUS_SESSION_BUS_ADDRESS", bus.address());
  addFake("xterm");
  const std::string gone = (root() / "gone").string();
  const std::string failed = "Orvane could not open a terminal in " + gone;
  const std::string noFolder = "cannot open a terminal in " + gone + ": no such folder";
  const std::string stranger =
      FinderContextMenuRequest::showHiddenFiles(true).url(UUID::random())->absoluteString();
  // One run of the app, with the notification it should raise. An empty summary says that no new
  // notification may appear.
  struct Row {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string summary;  // of the notification; none when empty
    std::string body;
  };
  // The rows fix the default for each source: a failure is shown on the desktop for `-` and not
  // for an argument, `--no-notify` and `--notify` reverse that, and a success shows nothing.
  const std::vector<Row> rows = {
      {{"open", "-"}, terminalURL(gone), 1, failed, noFolder},
      {{"open", "-"},
       stranger,
       1,
       "Orvane refused a request",
       "refused the request: its token is not this user's: it was made for another user, or "
       "for a configuration that has since been replaced. Nothing was run."},
      {{"open", "--no-notify", "-"}, terminalURL(gone), 1, "", ""},
      // Given as an argument, the URL comes from a terminal or a script, which reads the
      // message on standard error.
      {{"open", terminalURL(gone)}, "", 1, "", ""},
      {{"open", "--notify", terminalURL(gone)}, "", 1, failed, noFolder},
      {{"open", "-"}, terminalURL(makeFolder("here")), 0, "", ""},
  };
  // The bus records are never cleared, so this is a running total: after the six rows it stands at
  // 1, 2, 2, 2, 3 and 3.
  std::size_t shown = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const auto result = run(row.args, row.input);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    const auto notifications = busRecords(busFolder, "org.freedesktop.Notifications");
    if (!row.summary.empty()) ++shown;
    // Must be fatal: back() below needs at least one entry, and once the total is off the later
    // rows would be compared with the wrong notification.
    ASSERT_EQ(notifications.size(), shown);
    if (row.summary.empty()) continue;
    EXPECT_THAT(notifications.back(), ElementsAre("Notify", "Orvane", "dialog-warning", row.summary,
                                                  row.body, "hint:desktop-entry=com.orvane.app"));
    EXPECT_THAT(result.err, HasSubstr(row.body));
  }
}

// xterm gets no folder option, so the working directory is what shows that the folder, space
// included, came through.
TEST_F(OpenCommandTest, ARequestGivenAsAnArgumentWorksLikeStandardInput) {
  addFake("xterm");
  const auto folder = makeFolder("by argument");
  const auto result = run({"open", terminalURL(folder)});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(only("xterm").cwd, folder.string());
}

TEST_F(OpenCommandTest, DryRunSaysWhatWouldHappenAndRunsNothing) {
  addFake("xterm");
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  ASSERT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
  const auto folder = makeFolder("dry");
  struct Row {
    FinderContextMenuRequest request;
    std::string says;
  };
  const std::vector<Row> rows = {
      {FinderContextMenuRequest::launchFavorite("org.example.Editor"),
       "Would launch the favourite org.example.Editor."},
      {FinderContextMenuRequest::openTerminal(*URL::fileURL(folder.string(), true)),
       "Would open a terminal in " + folder.string() + "."},
      {FinderContextMenuRequest::showHiddenFiles(true), "Would show hidden files."},
      {FinderContextMenuRequest::showHiddenFiles(false), "Would hide hidden files."},
      {FinderContextMenuRequest::goToFolder(), "Would ask for a folder and open it."},
  };
  for (const auto& row : rows) {
    const auto result = run({"open", "-", "--dry-run"}, requestURL(row.request));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Compared as a whole, so any extra line on standard output fails the test.
    EXPECT_EQ(result.out, row.says + "\n");
  }
  EXPECT_EQ(recordCount(), 0u);
  FilePreferences preferences(preferencesFolder());
  // An unset preference, not merely false, shows that neither the show nor the hide request was
  // written.
  EXPECT_EQ(FinderHiddenFilesPreference::visibility(FinderHiddenFilesPreference::preferenceDomain,
                                                    preferences),
            std::nullopt);
}

}  // namespace
}  // namespace orvane::testing
