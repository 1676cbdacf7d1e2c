// A stored configuration that cannot be used (damaged, of the wrong kind, not a file,
// in a folder others could write): every command reports it with the way out and
// leaves it exactly as it was; only `orvane reset` moves it aside. FIFOs where the app
// expects files never stall a command.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/foundation/property_list.h"
#include "platform/linux/file_preferences.h"
#include "shared/requests/finder_context_menu_request.h"
#include "tests/app/orvane_harness.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Puts an unusable preference file, folder or FIFO where the app expects good data, then runs
// commands and checks that they refuse, say how to recover and leave the thing as it was. A valid
// configuration is first saved by the app itself, and its bytes and token serve as raw material
// for the damage and for well-formed requests. Fingerprints taken before and after a command show
// whether a path was touched or replaced. Recovery is then tried with `orvane reset` or by
// restoring the folder's mode, and the result is read back.
constexpr const char* sharedDomain = "com.orvane.app.finder-menu";

// What identifies whatever is at a path: its inode and type, and a file's bytes.
struct Fingerprint {
  bool exists = false;
  ino_t inode = 0;
  mode_t mode = 0;
  std::string bytes;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint fingerprint(const std::filesystem::path& path) {
  struct stat status {};
  // lstat looks at the entry itself, so a symbolic link is not followed and a FIFO is not opened.
  // A missing path gives the default value, and two missing paths compare equal.
  if (::lstat(path.c_str(), &status) != 0) return {};
  // Bytes are read from regular files only: opening a FIFO for reading would wait for a writer and
  // hang the test.
  return {true, status.st_ino, status.st_mode, S_ISREG(status.st_mode) ? readFile(path) : ""};
}

std::string encoded(const plist::Value& value) {
  // If encoding failed, std::get would throw, which ends the test at once and keeps a bad fixture
  // from being used.
  const auto bytes = std::get<plist::Data>(plist::encodeBinary(value));
  return std::string(bytes.begin(), bytes.end());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  // An existing file is truncated and rewritten in place, so it keeps its inode and permissions.
  // The temporary stream closes the file at the end of the statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DamagedConfigurationTest : public OrvaneTest {
 protected:
  // A configuration with two favourites, saved by the app itself; its file's bytes.
  std::string saveTwoFavourites() {
    addDesktopEntry("org.example.Editor", "Example Editor", "editor");
    addDesktopEntry("org.example.Viewer", "Example Viewer", "viewer");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
    EXPECT_EQ(run({"favorites", "add", "org.example.Viewer"}).exitCode, 0);
    return readFile(file());
  }
  std::filesystem::path file() const { return preferenceFile(sharedDomain); }

  // Runs every command that reads or changes the configuration; each must fail with
  // the path and the way out, and none may touch the file.
  void expectEveryCommandRefuses(const std::string& wayOut, const std::string& request) {
    // Taken once before the loop, so each command is held to the state before the first of them.
    const Fingerprint before = fingerprint(file());
    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"enable"},
        {"disable"},
        {"language", "zh"},
        {"favorites"},
        {"favorites", "add", "org.example.Viewer"},
        {"favorites", "remove", "1"},
        {"terminal"},
        {"menu"},
        {"open", "-"},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(::testing::PrintToString(command));
      // Only `open -` gets the request as its input. The request carries the token of the good
      // configuration, so the refusal comes from the damage and not from a wrong token.
      const auto result = run(command, command.front() == "open" ? request : "");
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_THAT(result.err, HasSubstr(wayOut));
      EXPECT_THAT(result.err, Not(HasSubstr("first run")));
      // Comparing the inode as well catches a file that was replaced by one with identical bytes.
      EXPECT_EQ(fingerprint(file()), before);
    }
    EXPECT_EQ(recordCount(), 0u) << "a request ran";
  }
};

TEST_F(DamagedConfigurationTest, EveryCommandReportsItAndOnlyResetMovesItAside) {
  const std::string good = saveTwoFavourites();
  const std::string request = FinderContextMenuRequest::launchFavorite("org.example.Editor")
                                  .url(storedConfiguration()->token())
                                  ->absoluteString();
  // Builds a well-formed file with the given value under the expected key, so these rows fail
  // because of the value and not because of the file around it.
  const auto record = [](plist::Value value) {
    return encoded(plist::Value(plist::Dictionary{{"configuration", std::move(value)}}));
  };
  struct Row {
    const char* why;
    std::function<bool(const std::filesystem::path&)> make;  // false: not possible here
    std::string says;
  };
  const auto bytes = [](std::string text) {
    // The text is captured by value, since the returned lambda outlives the parameter.
    return [text](const std::filesystem::path& path) {
      writeBytes(path, text);
      return true;
    };
  };
  // Each maker starts from an empty path and says whether it succeeded. The oversized row adds
  // 1,048,576 zero bytes to a good file, so it passes the limit however long the good file is.
  const std::vector<Row> rows = {
      {"garbage", bytes("\x13\x37 not a property list"), "not a readable property list"},
      {"empty", bytes(""), "it is empty"},
      {"truncated", bytes(good.substr(0, good.size() / 2)), "not a readable property list"},
      {"XML with one broken tag",
       bytes("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>configuration</key>"
             "<data>AAAA</dat></dict></plist>\n"),
       "not a readable property list"},
      {"a text where the record belongs", bytes(record(plist::Value("text"))), "not data"},
      {"a record that does not decode", bytes(record(plist::Value(plist::Data{1, 2, 3}))),
       "property list"},
      {"another key only",
       bytes(encoded(plist::Value(plist::Dictionary{{"configurat1on", plist::Value(true)}}))),
       "only \"configurat1on\""},
      {"larger than 1 MiB", bytes(good + std::string(1 << 20, '\0')), "larger than 1 MiB"},
      {"a directory",
       [](const std::filesystem::path& path) { return std::filesystem::create_directory(path); },
       "it is a directory"},
      {"a FIFO",
       [](const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
       "it is a FIFO"},
      {"another user's file",
       [&](const std::filesystem::path& path) {
         writeBytes(path, good);
         // Without root the test stops before chown and returns false. The row is then skipped,
         // and the file written so far is cleared at the start of the next round.
         return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user (uid 65534"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove_all(file());
    if (!row.make(file())) {
      std::printf("[ skipped  ] %s: cannot be made without root\n", row.why);
      continue;
    }
    // Taken after the damage is in place; reset must later produce exactly this at the new path.
    const Fingerprint damaged = fingerprint(file());
    const auto status = run({"status"});
    EXPECT_THAT(status.err, HasSubstr(file().string()));
    EXPECT_THAT(status.err, HasSubstr(row.says));
    expectEveryCommandRefuses("Run `orvane reset`", request);

    const auto reset = run({"reset"});
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    const std::string moved = "Moved the damaged configuration aside to ";
    const auto at = reset.out.find(moved);
    ASSERT_NE(at, std::string::npos) << reset.out;
    // Cuts out what lies between the announcement and the full stop at the line's end. Searching
    // for ".\n" and not for "." matters, because the path itself contains dots.
    const std::filesystem::path aside =
        reset.out.substr(at + moved.size(), reset.out.find(".\n", at) - at - moved.size());
    EXPECT_TRUE(aside.string().starts_with(file().string() + ".damaged-")) << aside;
    // The inode has to match too, so the file was renamed and not copied. That also works for the
    // directory and FIFO rows, which have no bytes to compare.
    EXPECT_EQ(fingerprint(aside), damaged);
    const auto fresh = storedConfiguration();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->settings().isEnabled());
    EXPECT_TRUE(fresh->settings().favoriteApps().empty());
    EXPECT_EQ(run({"status"}).exitCode, 0);
    // A readable configuration is never reset.
    const auto again = run({"reset"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_THAT(again.out, HasSubstr("nothing was reset"));
    EXPECT_EQ(storedConfiguration(), fresh);
    // Removes the moved item so that it does not pile up beside those of later rows.
    std::filesystem::remove_all(aside);
  }
}

TEST_F(DamagedConfigurationTest, NoOneBitFlipOfARealFileIsEverReplaced) {
  const std::string good = saveTwoFavourites();
  const auto token = storedConfiguration()->token();
  // A spread sample of the file's bits, first and last byte included.
  const std::size_t bits = 8 * good.size();
  int damaged = 0;
  int readable = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    // Spreads 64 samples evenly, with i = 0 giving bit 0 and i = 63 giving the last bit. In a file
    // of 100 bytes, or 800 bits, i = 1 gives 799 / 63 = 12.
    const std::size_t bit = i * (bits - 1) / 63;
    SCOPED_TRACE("bit " + std::to_string(bit));
    std::string flipped = good;
    // Bit 12 lies in byte 12 / 8 = 1 at place 12 % 8 = 4, so that byte is XORed with 16 and the
    // others stay as they were.
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    writeBytes(file(), flipped);
    if (storedConfiguration()) {
      // Still a whole record (a changed letter of a name): the commands may use it.
      ++readable;
      continue;
    }
    ++damaged;
    for (const auto& command :
         std::vector<std::vector<std::string>>{{"status"}, {"enable"}, {"favorites", "list"}}) {
      const auto result = run(command);
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_THAT(result.err, HasSubstr("orvane reset"));
    }
    EXPECT_EQ(readFile(file()), flipped);
  }
  std::printf(
      "[ figures  ] of 64 one-bit flips, %d left a readable record and %d a damaged file; "
      "no damaged file was replaced\n",
      readable, damaged);
  // If every flip left a readable record, the checks in the loop would have been skipped and the
  // test would show nothing.
  EXPECT_GT(damaged, 0);
  writeBytes(file(), good);
  // Putting the original bytes back is enough to recover the old token, so no state outside this
  // file was changed by the refusals.
  EXPECT_EQ(storedConfiguration()->token(), token);
}

TEST_F(DamagedConfigurationTest, ResetAlsoMovesTheAppsOwnDamagedSettingsAside) {
  saveTwoFavourites();
  addFake("kitty");
  const auto before = storedConfiguration();
  const auto settings = preferenceFile("com.orvane.app");
  // Just the app's own domain is damaged here; the shared configuration stays readable.
  writeBytes(settings, "damaged");
  EXPECT_EQ(run({"terminal", "kitty"}).exitCode, 1);
  EXPECT_EQ(readFile(settings), "damaged");

  const auto reset = run({"reset"});
  EXPECT_EQ(reset.exitCode, 0) << reset.err;
  EXPECT_THAT(reset.out, HasSubstr("Moved the damaged app settings aside to " + settings.string() +
                                   ".damaged-"));
  // Reset replaces only what is damaged, so it must not announce a new shared configuration, and
  // the old one must still be equal to the earlier copy.
  EXPECT_THAT(reset.out, Not(HasSubstr("fresh configuration")));
  EXPECT_EQ(storedConfiguration(), before);
  EXPECT_EQ(run({"terminal", "kitty"}).exitCode, 0);
}

TEST_F(DamagedConfigurationTest, AFolderOthersCouldWriteIsReportedWithTheCommandThatFixesIt) {
  saveTwoFavourites();
  addFake("kitty");
  const std::string request =
      FinderContextMenuRequest::openTerminal(*URL::fileURL(root().string(), true))
          .url(storedConfiguration()->token())
          ->absoluteString();
  const std::string folder = preferencesFolder().string();
  // The file inside is left intact; it is the folder's mode alone that makes the commands refuse.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const auto status = run({"status"});
  EXPECT_THAT(status.err, HasSubstr(folder + " may be written by other users (mode 0777)"));
  // The advice differs from that for a damaged file, as moving the file aside would not change who
  // can write to the folder.
  expectEveryCommandRefuses("run `chmod 700 '" + folder + "'`", request);
  // Reset refuses too and gives the same advice, so the two favourites are still there once the
  // mode is restored.
  const auto reset = run({"reset"});
  EXPECT_EQ(reset.exitCode, 1);
  EXPECT_THAT(reset.err, HasSubstr("chmod 700"));

  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(run({"status"}).exitCode, 0);
  EXPECT_EQ(storedConfiguration()->settings().favoriteApps().size(), 2u);
}

TEST_F(DamagedConfigurationTest, AnotherUsersFolderIsNotTrusted) {
  // Changing to another user ID takes root, so for other users the test is skipped and not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  saveTwoFavourites();
  const std::string before = readFile(file());
  // The folders on the way may be searched by anyone; the preference folder stays root's.
  for (auto path = preferencesFolder().parent_path(); path != root().parent_path();
       path = path.parent_path()) {
    ::chmod(path.c_str(), 0755);
  }
  // Runs the program as uid 65534 while the preference folder still belongs to root, so the owner
  // differs from the user running the command.
  const auto result = runProgram(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", orvaneExecutable().string(), "status"});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_THAT(result.err,
              HasSubstr(preferencesFolder().string() + " belongs to another user (uid 0, root)"));
  EXPECT_THAT(result.err, HasSubstr("chown"));
  EXPECT_EQ(readFile(file()), before);
}

TEST_F(DamagedConfigurationTest, FIFOsWhereFilesBelongNeverStallACommand) {
  saveTwoFavourites();
  addFake("kitty");
  const auto token = storedConfiguration()->token();

  // The temporary file's old fixed name: writers create their own and clear it.
  ASSERT_EQ(::mkfifo((preferencesFolder() / ".pending.tmp").c_str(), 0600), 0);
  // Opening the planted FIFO for writing would wait for a reader. The command has to finish, save
  // its change and clear the old name away.
  EXPECT_EQ(run({"disable"}).exitCode, 0);
  EXPECT_FALSE(storedConfiguration()->settings().isEnabled());
  const auto terminal = run({"terminal", "kitty"});
  EXPECT_EQ(terminal.exitCode, 0) << terminal.err;
  EXPECT_FALSE(std::filesystem::exists(preferencesFolder() / ".pending.tmp"));
  ASSERT_EQ(run({"enable"}).exitCode, 0);

  // A wrapper bundle's Info.plist, read to launch the application once its desktop
  // entry is gone, and to remove the wrapper.
  const auto wrapper = root() / "data/orvane/Applications/org.example.Editor.app/Contents";
  // The regular file has to go first, because mkfifo fails when the path already exists.
  std::filesystem::remove(wrapper / "Info.plist");
  ASSERT_EQ(::mkfifo((wrapper / "Info.plist").c_str(), 0600), 0);
  // With the desktop entry gone, the launch has to fall back on the wrapper's Info.plist, which is
  // now the FIFO.
  std::filesystem::remove(root() / "data/applications/org.example.Editor.desktop");
  const auto launch = run(
      {"open", "-"},
      FinderContextMenuRequest::launchFavorite("org.example.Editor").url(token)->absoluteString());
  EXPECT_EQ(launch.exitCode, 1);
  EXPECT_THAT(launch.err, HasSubstr((wrapper / "Info.plist").string() + " is a FIFO"));
  EXPECT_TRUE(records("editor").empty());
  // The menu can still show the favourite because its name is taken from the stored configuration.
  const auto menu = run({"menu", "--target", root().string()});
  EXPECT_THAT(menu.out, HasSubstr("Example Editor")) << menu.err;
  EXPECT_EQ(run({"favorites", "remove", "org.example.Editor"}).exitCode, 0);

  // The extension's and the app's Info.plist, in a copy of the app bundle.
  const auto app = root() / "Copy.app";
  // Going up three levels from the extension passes PlugIns and Contents and reaches the app
  // bundle. Working on a copy leaves the built bundle as it was.
  std::filesystem::copy(builtExtension().parent_path().parent_path().parent_path(), app,
                        std::filesystem::copy_options::recursive);
  const auto extension = app / "Contents/PlugIns/OrvaneFinderSync.appex";
  for (const auto& info : {app / "Contents/Info.plist", extension / "Contents/Info.plist"}) {
    SCOPED_TRACE(info.string());
    // Kept so that the file can be put back at the end of the round; the second round then meets
    // one FIFO, its own.
    const std::string kept = readFile(info);
    std::filesystem::remove(info);
    ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
    const auto menu = run({"menu", "--extension", extension.string(), "--target", root().string(),
                           "--pick", "Open in Terminal"});
    EXPECT_EQ(menu.exitCode, 1);
    EXPECT_THAT(menu.err, HasSubstr(info.string() + " is a FIFO"));
    std::filesystem::remove(info);
    writeBytes(info, kept);
  }
  // Checked after both rounds: picking "Open in Terminal" must not have started kitty in either.
  EXPECT_TRUE(records("kitty").empty());
}

}  // namespace
}  // namespace orvane::testing
