// `orvane menu`: the real extension bundle loaded by the command-line Finder, its menus
// shown, and every item picked, with the containing app started for real.
#include <json-glib/json-glib.h>

#include <fstream>

#include "platform/linux/file_preferences.h"
#include "shared/requests/finder_context_menu_request.h"

#include "shared/requests/finder_hidden_files_preference.h"
#include "tests/app/orvane_harness.h"

namespace orvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Runs `orvane menu` in a sandbox that holds one favourite, English titles and a folder with one
// file, and checks what is printed, what is started and how the command exits. A pick either
// copies text through a clipboard tool or sends a request URL to the containing app, which then
// acts on it. Fake programs installed by a test leave records of their start, so a test can tell a
// real effect from a dry run. Tests that move the extension copy the built bundle first and name
// the copy with --extension.
class MenuCommandTest : public OrvaneTest {
 protected:
  void SetUp() override {
    addDesktopEntry("org.example.Editor", "Example Editor", "editor");
    ASSERT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
    ASSERT_EQ(run({"language", "en"}).exitCode, 0);
    folder_ = makeFolder("projects/site");
    std::ofstream(folder_ / "index.html") << "<p>\n";
  }

  // The lines of the printed menu.
  static std::vector<std::string> lines(const std::string& text) {
    // Splits at newlines without adding an empty last line: "a\nb\n" gives "a" and "b". Empty text
    // gives an empty list, which is what the toolbar row of EachKindShowsItsMenu expects.
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      result.push_back(text.substr(start, end - start));
      // Without a final newline, substr has already taken the rest of the text. Going on would add
      // 1 to npos, which wraps to 0 and starts the text over for ever.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return result;
  }

  // Copies the built extension bundle to destination.
  std::filesystem::path copyExtension(const std::filesystem::path& destination) {
    // The recursive copy creates the destination folder itself but not the folders above it.
    std::filesystem::create_directories(destination.parent_path());
    std::filesystem::copy(builtExtension(), destination, std::filesystem::copy_options::recursive);
    return destination;
  }

  std::filesystem::path folder_;
};

TEST_F(MenuCommandTest, EachKindShowsItsMenu) {
  const std::string file = (folder_ / "index.html").string();
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> menu;
  };
  // Tags count only the items that can be picked: the submenu's title and the separators have
  // none, so the favourite inside the submenu is 1 and the first item after it is 2. The four
  // spaces show the nesting.
  const std::vector<std::string> full = {
      "Favorite Apps",      "    [1] Example Editor", "--------",
      "[2] Copy File Path", "[3] Go to Folder…",      "[4] Open in Terminal",
      "--------",           "[5] Hide Hidden Files",  "[6] Show Hidden Files"};
  const std::vector<Row> rows = {
      {{"--target", folder_.string(), file}, full},
      {{"--target", folder_.string()}, full},
      {{"--kind", "container", "--target", folder_.string()}, full},
      {{"--kind", "sidebar", "--target", folder_.string()}, full},
      {{"--kind", "items", "--target", folder_.string()}, full},
      {{"--kind", "toolbar", "--target", folder_.string()}, {}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {"menu"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto result = run(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lines(result.out), row.menu);
  }
  // A kind without a menu is not an error: the toolbar row above expects exit code 0 and empty
  // output, and the reason goes to standard error. An unknown kind is a usage error with code 2,
  // unlike the 1 of a failed pick.
  const auto toolbar = run({"menu", "--kind", "toolbar"});
  EXPECT_THAT(toolbar.err, HasSubstr("no menu for the toolbar kind"));
  EXPECT_EQ(run({"menu", "--kind", "desk"}).exitCode, 2);

  // The stored language applies from the next run on, and the tag stays 2 whatever the title says.
  ASSERT_EQ(run({"language", "zh"}).exitCode, 0);
  EXPECT_THAT(run({"menu", "--target", folder_.string()}).out, HasSubstr("[2] 复制文件路径"));
}

TEST_F(MenuCommandTest, JsonHoldsTheSameMenu) {
  const auto result = run({"menu", "--json", "--target", folder_.string(), "index.html"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  JsonParser* parser = json_parser_new();
  // The length -1 tells the parser that the text ends at its NUL.
  ASSERT_TRUE(json_parser_load_from_data(parser, result.out.c_str(), -1, nullptr)) << result.out;
  JsonObject* top = json_node_get_object(json_parser_get_root(parser));
  // Two C strings need STREQ, since EXPECT_EQ would compare their addresses; it serves below only
  // where one side is a std::string.
  EXPECT_STREQ(json_object_get_string_member(top, "kind"), "items");
  EXPECT_EQ(json_object_get_string_member(top, "target"), folder_.string());
  JsonArray* selection = json_object_get_array_member(top, "selection");
  ASSERT_EQ(json_array_get_length(selection), 1u);
  // A relative path is made absolute against the current folder (the sandbox's home).
  EXPECT_EQ(json_array_get_string_element(selection, 0), (root() / "home/index.html").string());
  JsonArray* items =
      json_object_get_array_member(json_object_get_object_member(top, "menu"), "items");
  std::vector<std::string> titles;
  for (guint i = 0; i < json_array_get_length(items); ++i) {
    JsonObject* item = json_array_get_object_element(items, i);
    // A separator is known by its own member and is not asked for a title; the dashes stand for it
    // in the expected list.
    titles.push_back(json_object_has_member(item, "separator")
                         ? "--------"
                         : json_object_get_string_member(item, "title"));
  }
  EXPECT_THAT(titles, ElementsAre("Favorite Apps", "--------", "Copy File Path", "Go to Folder…",
                                  "Open in Terminal", "--------", "Hide Hidden Files",
                                  "Show Hidden Files"));
  // The favourite is the first item of the submenu that belongs to the first item of the menu.
  JsonObject* favorite = json_array_get_object_element(
      json_object_get_array_member(
          json_object_get_object_member(json_array_get_object_element(items, 0), "submenu"),
          "items"),
      0);
  EXPECT_STREQ(json_object_get_string_member(favorite, "title"), "Example Editor");
  EXPECT_EQ(json_object_get_int_member(favorite, "tag"), 1);
  EXPECT_EQ(
      json_object_get_double_member(json_object_get_object_member(favorite, "image"), "width"),
      16.0);
  // The objects, arrays and strings read above belong to the parser's tree, so it is released only
  // after the last of them has been used.
  g_object_unref(parser);

  // With the extension switched off the JSON still comes out with a null menu and exit code 0. The
  // explanation goes to standard error, apart from the JSON.
  ASSERT_EQ(run({"disable"}).exitCode, 0);
  const auto off = run({"menu", "--json"});
  EXPECT_EQ(off.exitCode, 0);
  EXPECT_THAT(off.out, HasSubstr("\"menu\" : null"));
  EXPECT_THAT(off.err, HasSubstr("switched off"));
}

TEST_F(MenuCommandTest, DryRunPicksPrintTheRequestWithoutTheToken) {
  // Three steps up from the executable, past MacOS and Contents, lead to the app bundle:
  // X.app/Contents/MacOS/orvane gives X.app.
  const std::string app =
      std::filesystem::path(orvaneExecutable()).parent_path().parent_path().parent_path().string();
  const std::string tail = " with " + app + " (";
  const std::string base = "open orvane-finder://action/";
  struct Row {
    std::string pick;
    std::string url;
  };
  std::string encoded = folder_.string();
  // The search resumes at the place just replaced, which is fine because "%2F" holds no slash:
  // "/a/b" becomes "%2Fa%2Fb". Only slashes are encoded, so the folder's path must hold nothing
  // else that the URL would escape.
  for (std::size_t at = 0; (at = encoded.find('/', at)) != std::string::npos;)
    encoded.replace(at, 1, "%2F");
  // A pick is given as a title or as a tag, so "3" and "Go to Folder…" must give the same URL. The
  // token is printed as "…" in each of them.
  const std::vector<Row> rows = {
      {"Example Editor", base + "favorite?token=…&id=org.example.Editor"},
      {"3", base + "go?token=…"},
      {"Go to Folder…", base + "go?token=…"},
      {"Open in Terminal", base + "terminal?token=…&directory=" + encoded},
      {"Hide Hidden Files", base + "hide-hidden?token=…"},
      {"6", base + "show-hidden?token=…"},
      // Titles as a person types them: any letter case, "..." for "…".
      {"go to folder...", base + "go?token=…"},
      {"OPEN IN TERMINAL", base + "terminal?token=…&directory=" + encoded},
      {"example EDITOR", base + "favorite?token=…&id=org.example.Editor"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pick);
    const auto result =
        run({"menu", "--target", folder_.string(), "--pick", row.pick, "--dry-run"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Only the start is compared; what follows the opening bracket is left open.
    EXPECT_THAT(result.out, StartsWith(row.url + tail));
  }
  // No fake program has been started by any of the dry runs above.
  EXPECT_EQ(recordCount(), 0u);

  struct Refusal {
    std::string pick;
    std::string says;
  };
  // A submenu's title is found but cannot be picked, and a number is looked up as a tag, not as a
  // title.
  for (const auto& refusal : std::vector<Refusal>{{"Favorite Apps", "opens a submenu"},
                                                  {"Nothing Here", "no item titled"},
                                                  {"99", "no item with the tag"}}) {
    const auto result = run({"menu", "--pick", refusal.pick, "--dry-run"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(refusal.says));
  }
}

TEST_F(MenuCommandTest, CopyFilePathGoesToTheClipboardToolOrWithDryRunOnlyToTheScreen) {
  addFake("wl-copy");
  const std::vector<std::string> pick = {
      "menu",           "--target", folder_.string(), (folder_ / "index.html").string(),
      folder_.string(), "--pick",   "Copy File Path"};
  // The paths keep the order of the selection and are joined by a newline, with none at the end;
  // the last newline in the dry run's output belongs to the printing.
  const std::string text = (folder_ / "index.html").string() + "\n" + folder_.string();
  auto args = pick;
  args.push_back("--dry-run");
  const auto dry = run(args);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "copy to the clipboard:\n" + text + "\n");
  // This has to come before the real pick, whose record would hide one left by the dry run.
  EXPECT_THAT(records("wl-copy"), IsEmpty());

  const auto result = run(pick);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Picked [2] Copy File Path.\n");
  const auto copied = waitForRecords("wl-copy");
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].stdinText, text);

  // Without the tool the pick must fail, and the message names the package that provides it.
  removeFake("wl-copy");
  const auto missing = run({"menu", "--target", folder_.string(), "--pick", "Copy File Path"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("wl-clipboard"));
  EXPECT_THAT(missing.out, Not(HasSubstr("Picked")));
}

TEST_F(MenuCommandTest, APickIsDoneWhenTheContainingAppHasCarriedItOut) {
  addFake("xterm");
  // The app has finished when the pick returns: its effects are there at once.
  auto result = run({"menu", "--target", folder_.string(), "--pick", "Open in Terminal"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The app's own line comes first, because "Picked" is printed only once the app has succeeded.
  EXPECT_EQ(result.out,
            "Opened xterm in " + folder_.string() + ".\nPicked [4] Open in Terminal.\n");
  // Read with records() and not waitForRecords(), so a terminal started after the pick returned
  // would fail the test.
  auto terminal = records("xterm");
  ASSERT_EQ(terminal.size(), 1u);
  EXPECT_THAT(terminal[0].argv, ElementsAre("xterm"));
  // The terminal gets no arguments; it learns the folder from its working directory alone.
  EXPECT_EQ(terminal[0].cwd, folder_.string());

  result = run({"menu", "--pick", "Example Editor"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("Picked [1] Example Editor."));
  // Here the test does wait: the pick's return is not taken to mean that the editor has already
  // written its record.
  EXPECT_EQ(waitForRecords("editor").size(), 1u);

  result = run({"menu", "--pick", "Show Hidden Files"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The stored preference is read back from the sandbox, so the pick is judged by its effect and
  // not by what it printed.
  FilePreferences preferences(preferencesFolder());
  EXPECT_EQ(FinderHiddenFilesPreference::visibility(FinderHiddenFilesPreference::preferenceDomain,
                                                    preferences),
            true);
}

TEST_F(MenuCommandTest, APickThatFailsSaysWhyExitsOneAndIsNotPicked) {
  struct Row {
    std::vector<std::string> args;
    std::string says;
  };
  // This test installs no terminal, so the first two rows differ only in whether the folder
  // exists. A missing folder must be given as the reason even though a terminal is missing too.
  const std::vector<Row> rows = {
      {{"--target", (root() / "nonexistent").string(), "--pick", "Open in Terminal"},
       "no such folder"},
      {{"--target", folder_.string(), "--pick", "Open in Terminal"},
       "no terminal program was found"},
      // Go to Folder…'s window needs a display, which the tests do not have.
      {{"--pick", "Go to Folder…"}, "no display could be reached"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {"menu"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto result = run(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(row.says));
    EXPECT_THAT(result.out, Not(HasSubstr("Picked")));
  }
}

TEST_F(MenuCommandTest, TheContainingAppGetsTheURLOnStandardInputNeverInItsArguments) {
  // An app bundle whose executable is a recorder, holding a copy of the extension.
  const auto app = root() / "Recorder.app";
  std::filesystem::create_directories(app / "Contents/MacOS");
  // Two steps up from the executable is the Contents folder, where Info.plist lies.
  std::filesystem::copy_file(orvaneExecutable().parent_path().parent_path() / "Info.plist",
                             app / "Contents/Info.plist");
  // The fake program names its records after the file name it was started under, hence "orvane" in
  // waitForRecords below.
  std::filesystem::copy_file(fakeProgram(), app / "Contents/MacOS/orvane");
  // The extension finds its app by lying in Contents/PlugIns, so this copy leads to the recorder
  // and not to the built app.
  const auto extension = copyExtension(app / "Contents/PlugIns/OrvaneFinderSync.appex");

  const auto result = run({"menu", "--extension", extension.string(), "--target", folder_.string(),
                           "--pick", "Open in Terminal"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto started = waitForRecords("orvane");
  ASSERT_EQ(started.size(), 1u);
  const std::string executable = (app / "Contents/MacOS/orvane").string();
  EXPECT_THAT(started[0].argv, ElementsAre(executable, "open", "-"));
  // The same arguments as /proc shows them, which is where other processes could read a token.
  EXPECT_THAT(started[0].cmdline, ElementsAre(executable, "open", "-"));
  const std::string token = storedConfiguration()->token().uuidString();
  EXPECT_THAT(started[0].stdinText, HasSubstr("token=" + token));
  // The URL is the first line of the input. If there is no newline, find returns npos and substr
  // takes the whole text.
  const auto request = URL::parse(started[0].stdinText.substr(0, started[0].stdinText.find('\n')));
  ASSERT_TRUE(request);
  // Parsing with the stored token and comparing whole requests checks the action and the folder
  // together, without depending on how the URL is spelled.
  EXPECT_EQ(FinderContextMenuRequest::fromURL(*request, storedConfiguration()->token()),
            FinderContextMenuRequest::openTerminal(*URL::fileURL(folder_.string(), true)));
  // The environment is the other way a token could be passed along, so no variable may hold it
  // either.
  for (const auto& variable : started[0].environ) EXPECT_THAT(variable, Not(HasSubstr(token)));
}

TEST_F(MenuCommandTest, AnExtensionOutsideAnAppBundleStillCopiesButSendsNoRequests) {
  addFake("wl-copy");
  addFake("xterm");
  // The parent folder is "loose" and not Contents/PlugIns, so there is no app around the bundle to
  // be found.
  const auto loose = copyExtension(root() / "loose/OrvaneFinderSync.appex");
  const std::vector<std::string> base = {"menu", "--extension", loose.string(), "--target",
                                         folder_.string()};
  auto args = base;
  args.insert(args.end(), {"--pick", "Copy File Path"});
  auto result = run(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(waitForRecords("wl-copy").size(), 1u);
  // With no selection given, the path of the target folder is what gets copied.
  EXPECT_EQ(records("wl-copy")[0].stdinText, folder_.string());

  // With --dry-run the workspace prints every URL it is asked to open: none here, and
  // the command line says why nothing happened.
  for (const std::string pick :
       {"Open in Terminal", "Go to Folder…", "Show Hidden Files", "Example Editor"}) {
    SCOPED_TRACE(pick);
    for (const bool dryRun : {true, false}) {
      // Start again from base in each round; otherwise the picks of earlier rounds would pile up
      // in the arguments.
      args = base;
      args.insert(args.end(), {"--pick", pick});
      if (dryRun) args.push_back("--dry-run");
      result = run(args);
      EXPECT_EQ(result.exitCode, 1);
      // Empty output rules out both a "Picked" line and, in the dry run, a printed URL.
      EXPECT_THAT(result.out, IsEmpty());
      EXPECT_THAT(result.err, HasSubstr("does not lie in the Contents/PlugIns folder of an app "
                                        "bundle, so it cannot find its app"));
    }
  }
  // A fake xterm is installed, so a terminal opened by one of the picks would have left a record
  // here.
  EXPECT_THAT(records("xterm"), IsEmpty());
}

TEST_F(MenuCommandTest, PathsAreMadeAbsoluteFromTheFolderAsThePersonNamedIt) {
  const auto link = root() / "site-link";
  std::filesystem::create_directory_symlink(folder_, link);
  // The system reports a working directory with its links resolved, so $PWD is the only trace of
  // the name that was used to get here.
  setWorkingDirectory(link);
  const std::vector<std::string> pick = {"menu", "--pick", "Copy File Path", "--dry-run",
                                         "index.html"};
  // The shell's $PWD names the folder through the link: the path keeps the link.
  setEnv("PWD", link.string());
  EXPECT_EQ(run(pick).out, "copy to the clipboard:\n" + (link / "index.html").string() + "\n");
  // A $PWD that names another folder, or none, is not the current folder: the real path.
  for (const std::string& pwd : {root().string(), std::string()}) {
    // The empty string stands for an unset $PWD, not for one set to nothing.
    SCOPED_TRACE(pwd);
    if (pwd.empty()) {
      unsetEnv("PWD");
    } else {
      setEnv("PWD", pwd);
    }
    EXPECT_EQ(run(pick).out, "copy to the clipboard:\n" + (folder_ / "index.html").string() + "\n");
  }
}

}  // namespace
}  // namespace orvane::testing
