/*
 * Checks how the workspace hands URLs to an app bundle: it reads the bundle's Info.plist, starts
 * the named executable and writes the URLs to its standard input, one a line. A fake app made of a
 * shell script records its arguments, folder, environment, session and input in a log folder,
 * which the tests read once the script has finished. Failures must reach both the completion
 * handler and the problem log. Throughout, the token in the URL must stay out of whatever other
 * users or a log could show.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "linux_test_support.h"
#include "platform/linux/linux_workspace.h"

namespace orvane::linux_platform {
namespace {

using linux_test::eventually;
using linux_test::exists;
using linux_test::infoPlist;
using linux_test::readFile;
using linux_test::TemporaryFolder;
using linux_test::writeFile;
using linux_test::writeScript;

// Fixed text, so the tests can search arguments, environment, descriptions and problems for it.
constexpr const char* token = "0F4E9D2C-7B1A-4C3E-9A8B-5D6E7F809A1B";

// A fake containing app whose executable records how it was started.
class OpenURLsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(app + "/Contents/Info.plist", infoPlist({{"CFBundleIdentifier", "com.orvane.app"},
                                                       {"CFBundleExecutable", "fake app"}}));
    // The order matters: reading standard input ends only when the workspace closes its end, and
    // "done" is written last, so a test that sees "done" knows the other records are complete. The
    // name with a space shows that the path is passed on unsplit.
    writeScript(app + "/Contents/MacOS/fake app",
                "log=\"" + log.path() +
                    "\"\n"
                    "printf '%s\\n' \"$0\" \"$@\" > \"$log/argv\"\n"
                    "pwd > \"$log/cwd\"\n"
                    "/bin/cat /proc/$$/cmdline > \"$log/cmdline\"\n"
                    "/bin/cat /proc/$$/environ > \"$log/environ\"\n"
                    "/bin/cat /proc/$$/stat > \"$log/stat\"\n"
                    "echo $$ > \"$log/pid\"\n"
                    "/bin/cat > \"$log/stdin\"\n"
                    "echo done > \"$log/done\"\n");
  }

  URL requestURL() const {
    return *URL::parse(std::string("orvane-finder://action/terminal?token=") + token +
                       "&directory=%2Ftmp%2Fa%20b");
  }
  URL appURL() const { return *URL::fileURL(app, true); }

  TemporaryFolder root;
  TemporaryFolder log;
  std::string app = root / "Tools.app";
  ProblemLog problems;
};

TEST_F(OpenURLsTest, StartsTheAppWithTheURLOnItsStandardInputOnly) {
  LinuxWorkspace workspace(problems);
  // The outer optional tells whether the handler ran at all, the inner one holds its error. A
  // single optional could not tell success from a handler that was never called.
  std::optional<std::optional<std::string>> outcome;
  workspace.openURLs({requestURL()}, appURL(), WorkspaceOpenConfiguration{false},
                     [&](std::optional<std::string> error) { outcome = error; });
  // Checked without waiting: the handler has to run before openURLs returns.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, std::nullopt);
  // The app runs on its own after the call, so its records have to be polled for.
  ASSERT_TRUE(eventually([&] { return exists(log / "done"); }));

  // The script prints its own path and then one argument a line, so the app got exactly "open" and
  // "-".
  EXPECT_EQ(readFile(log / "argv"), app + "/Contents/MacOS/fake app\nopen\n-\n");
  EXPECT_EQ(readFile(log / "cwd"), "/\n");
  EXPECT_EQ(readFile(log / "stdin"), requestURL().absoluteString() + "\n");
  // Other users can read a process's arguments and environment; the token is in neither.
  EXPECT_EQ(readFile(log / "cmdline").find(token), std::string::npos);
  EXPECT_EQ(readFile(log / "environ").find(token), std::string::npos);
  // An empty record would let the search for the token above pass without having looked at
  // anything.
  EXPECT_FALSE(readFile(log / "environ").empty());

  // Detached: the app leads a session of its own (field 6 of /proc/PID/stat).
  const std::string pid = readFile(log / "pid").substr(0, readFile(log / "pid").size() - 1);
  const std::string stat = readFile(log / "stat");
  // The process name in field 2 stands in parentheses and may itself hold spaces, as "fake app"
  // does. Cutting two characters after the last ")" starts the reading at field 3, the state, so
  // the fourth word read is field 6.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  EXPECT_EQ(session, pid);
  // Once it has ended it is reaped: no zombie stays behind.
  EXPECT_TRUE(eventually([&] { return !exists("/proc/" + pid); })) << "pid " << pid;
  EXPECT_TRUE(problems.take().empty());
}

TEST_F(OpenURLsTest, SeveralURLsGoOneALine) {
  LinuxWorkspace workspace(problems);
  const URL second = *URL::parse("orvane-finder://action/go?token=x");
  workspace.openURLs({requestURL(), second}, appURL(), {}, nullptr);
  ASSERT_TRUE(eventually([&] { return exists(log / "done"); }));
  // The URLs keep the order in which they were given, and the last one ends with a line feed too.
  EXPECT_EQ(readFile(log / "stdin"),
            requestURL().absoluteString() + "\n" + second.absoluteString() + "\n");
}

TEST_F(OpenURLsTest, ADryRunDescribesTheOpeningWithoutTheTokenAndStartsNothing) {
  std::vector<std::string> described;
  WorkspaceOptions options;
  options.dryRunOpen = [&](const std::string& text) { described.push_back(text); };
  LinuxWorkspace workspace(problems, options);
  std::optional<std::optional<std::string>> outcome;
  workspace.openURLs({requestURL()}, appURL(), WorkspaceOpenConfiguration{false},
                     [&](std::optional<std::string> error) { outcome = error; });
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].find(token), std::string::npos) << described[0];
  // Only the token's value gives way to the ellipsis; the directory keeps its percent escapes.
  EXPECT_NE(described[0].find("orvane-finder://action/terminal?token=…&directory=%2Ftmp%2Fa%20b"),
            std::string::npos)
      << described[0];
  EXPECT_NE(described[0].find(app), std::string::npos) << described[0];
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, std::nullopt);
  EXPECT_FALSE(exists(log / "argv"));
}

TEST_F(OpenURLsTest, AnAppThatCannotBeStartedIsReportedWithoutTheToken) {
  // A row damages the fake app in one way; a row without an appURL uses the fixture's app.
  struct Row {
    std::string name;
    std::function<void()> breakIt;
    std::optional<URL> appURL;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"not a file URL", [] {}, URL::parse("https://example.com/Tools.app/"), "not a local app"},
      {"no Info.plist",
       [&] { std::filesystem::remove(app + "/Contents/Info.plist"); },
       {},
       "Info.plist cannot be read"},
      {"garbage Info.plist",
       [&] { writeFile(app + "/Contents/Info.plist", "garbage"); },
       {},
       "not a property list"},
      {"no executable named",
       [&] {
         writeFile(app + "/Contents/Info.plist", infoPlist({{"CFBundleName", "Tools"}}));
       },
       {},
       "names no CFBundleExecutable"},
      {"executable outside the bundle",
       [&] {
         // A name with slashes would lead out of Contents/MacOS, so it is refused for its form,
         // whether or not such a file exists.
         writeFile(app + "/Contents/Info.plist", infoPlist({{"CFBundleExecutable", "../../x"}}));
       },
       {},
       "not a plain file name"},
      {"executable missing",
       [&] { std::filesystem::remove(app + "/Contents/MacOS/fake app"); },
       {},
       "missing or not executable"},
      {"executable not executable",
       [&] {
         std::filesystem::permissions(app + "/Contents/MacOS/fake app",
                                      std::filesystem::perms::owner_read);
       },
       {},
       "missing or not executable"},
  };
  for (const Row& row : rows) {
    // Writes the Info.plist and the script again, so the damage of the row before does not carry
    // over.
    SetUp();
    row.breakIt();
    LinuxWorkspace workspace(problems);
    std::optional<std::optional<std::string>> outcome;
    workspace.openURLs({requestURL()}, row.appURL.value_or(appURL()), {},
                       [&](std::optional<std::string> error) { outcome = error; });
    ASSERT_TRUE(outcome.has_value()) << row.name;
    ASSERT_TRUE(outcome->has_value()) << row.name;
    EXPECT_NE((*outcome)->find(row.why), std::string::npos) << row.name << ": " << **outcome;
    const auto told = problems.take();
    // Taking the problems also empties the log, which is why each row can expect exactly one.
    ASSERT_EQ(told.size(), 1u) << row.name;
    // The log and the completion handler get the same text.
    EXPECT_EQ(told[0], **outcome);
    EXPECT_EQ(told[0].find(token), std::string::npos) << told[0];
    EXPECT_FALSE(exists(log / "argv")) << row.name;
  }
}

TEST_F(OpenURLsTest, AFailureWithoutACompletionHandlerIsStillAProblem) {
  std::filesystem::remove(app + "/Contents/Info.plist");
  LinuxWorkspace workspace(problems);
  // With no handler to call, the log is the one place where the failure can show.
  workspace.openURLs({requestURL()}, appURL(), {}, nullptr);
  EXPECT_EQ(problems.take().size(), 1u);
}

TEST(RedactedURLTest, ReplacesTheTokenOnly) {
  struct Row {
    std::string url;
    std::string redacted;
  };
  // The name must match as a whole, so "tokens" and "xtoken" are kept, but it is compared after
  // percent decoding: "tok%65n" reads as "token", since %65 is "e", and its spelling stays as it
  // was. Repeated tokens are each replaced. What follows "#" is not part of the query and is left
  // alone.
  const std::vector<Row> rows = {
      {"orvane-finder://action/go?token=SECRET", "orvane-finder://action/go?token=…"},
      {"orvane-finder://action/terminal?directory=%2Ftmp&token=SECRET",
       "orvane-finder://action/terminal?directory=%2Ftmp&token=…"},
      {"orvane-finder://action/favorite?token=SECRET&id=a.b#frag",
       "orvane-finder://action/favorite?token=…&id=a.b#frag"},
      {"orvane-finder://action/go?tok%65n=SECRET", "orvane-finder://action/go?tok%65n=…"},
      {"orvane-finder://action/go?token=A&token=B", "orvane-finder://action/go?token=…&token=…"},
      {"orvane-finder://action/go?tokens=kept&xtoken=kept",
       "orvane-finder://action/go?tokens=kept&xtoken=kept"},
      {"orvane-finder://action/go", "orvane-finder://action/go"},
      {"orvane-finder://action/go#token=fragment", "orvane-finder://action/go#token=fragment"},
  };
  for (const Row& row : rows) EXPECT_EQ(redactedURL(row.url), row.redacted) << row.url;
}

}  // namespace
}  // namespace orvane::linux_platform
