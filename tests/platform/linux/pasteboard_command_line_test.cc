/*
 * Checks how text is copied by running a command-line clipboard tool. The pasteboard picks
 * wl-copy, xclip or xsel from the session's display variables and from what PATH offers, then
 * writes the text to the tool's standard input. Fake tools on a private PATH record their
 * arguments and input in a log folder named by an environment variable, so no real clipboard is
 * touched. Where no tool can do the job, setString returns false and the problem log says why.
 */
#include "platform/linux/pasteboard_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_test_support.h"

namespace orvane::linux_platform {
namespace {

using linux_test::readFile;
using linux_test::ScopedEnvironment;
using linux_test::TemporaryFolder;
using linux_test::writeScript;

// Fake clipboard tools, alone on PATH, that record their argv and standard input.
class PasteboardTest : public ::testing::Test {
 protected:
  // The extra lines run after both records are written, so a test can change how the tool ends
  // without losing what it was given.
  void installTool(const std::string& name, const std::string& extra = "") {
    // The script calls /bin/cat by its full path because PATH holds nothing but the fake tools.
    writeScript(bin / name,
                "log=\"$ORVANE_FAKE_TOOL_LOG\"\n"
                "printf '%s\\n' \"$@\" > \"$log/" +
                    name +
                    ".argv\"\n"
                    "/bin/cat > \"$log/" +
                    name + ".stdin\"\n" + extra);
  }
  std::string argv(const std::string& name) { return readFile(log / (name + ".argv")); }
  std::string input(const std::string& name) { return readFile(log / (name + ".stdin")); }
  // The argument record is written first, even when there are no arguments, so its existence shows
  // that the tool was started.
  bool ran(const std::string& name) { return linux_test::exists(log / (name + ".argv")); }

  TemporaryFolder bin;
  TemporaryFolder log;
  // Members are built in the order of their declaration, so both folders must stay above the
  // variables that take their paths.
  ScopedEnvironment path{"PATH", bin.path().c_str()};
  ScopedEnvironment logVariable{"ORVANE_FAKE_TOOL_LOG", log.path().c_str()};
  ProblemLog problems;
  CommandLinePasteboard pasteboard{problems};
};

TEST_F(PasteboardTest, ChoosesTheToolOfTheSession) {
  struct Row {
    const char* wayland;
    const char* display;
    std::vector<std::string> installed;
    std::string chosen;
    std::string arguments;
  };
  // Wayland with wl-copy comes first. Under X, xclip goes before xsel, which is used when it is
  // the only one installed.
  const std::vector<Row> rows = {
      {"wayland-0",
       nullptr,
       {"wl-copy", "xclip", "xsel"},
       "wl-copy",
       "--type\ntext/plain;charset=utf-8\n"},
      {nullptr, ":0", {"wl-copy", "xclip", "xsel"}, "xclip", "-selection\nclipboard\n-in\n"},
      {nullptr, ":0", {"xsel"}, "xsel", "--clipboard\n--input\n"},
      // A Wayland session without wl-copy still has the X clipboard through Xwayland.
      {"wayland-0", ":0", {"xclip"}, "xclip", "-selection\nclipboard\n-in\n"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    TemporaryFolder freshBin;
    // Replaces the fixture's PATH for this row, so only the tools the row lists can be found.
    ScopedEnvironment freshPath("PATH", freshBin.path().c_str());
    for (const std::string& tool : row.installed) {
      writeScript(freshBin / tool, "printf '%s\\n' \"$@\" > \"$ORVANE_FAKE_TOOL_LOG/" + tool +
                                       ".argv\"\n/bin/cat > \"$ORVANE_FAKE_TOOL_LOG/" + tool +
                                       ".stdin\"\n");
    }
    ScopedEnvironment wayland("WAYLAND_DISPLAY", row.wayland);
    ScopedEnvironment display("DISPLAY", row.display);
    const std::string text = "/tmp/row " + std::to_string(i);
    EXPECT_TRUE(pasteboard.setString(text, pasteboardTypeString)) << "row " << i;
    EXPECT_EQ(argv(row.chosen), row.arguments) << "row " << i;
    EXPECT_EQ(input(row.chosen), text) << "row " << i;
    for (const std::string& tool : row.installed) {
      if (tool != row.chosen) {
        EXPECT_FALSE(ran(tool)) << "row " << i << ": " << tool;
      }
    }
    // Without this, wl-copy's record from row 0 would make it look as if it had run in row 1. The
    // folder is made again because the scripts write into it.
    std::filesystem::remove_all(log.path());
    std::filesystem::create_directory(log.path());
  }
  EXPECT_TRUE(problems.take().empty());
}

TEST_F(PasteboardTest, TheTextReachesTheToolExactlyOnItsStandardInput) {
  installTool("wl-copy");
  ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
  // Line feeds, quotes and shell syntax are text, never interpreted; a large text
  // does not fit in one pipe buffer.
  const std::vector<std::string> texts = {
      "/home/me/a b\n/home/me/$(rm -rf x);'\"`\n/-leading",
      std::string(1 << 20, 'p') + "\n" + std::string(1000, 'q'),
  };
  // The second text is 1048576 + 1 + 1000 = 1049577 bytes, far above the usual 64 KiB of a Linux
  // pipe, so the writing has to go on while the tool reads.
  for (const std::string& text : texts) {
    ASSERT_TRUE(pasteboard.setString(text, pasteboardTypeString));
    EXPECT_EQ(input("wl-copy"), text);
    EXPECT_EQ(argv("wl-copy"), "--type\ntext/plain;charset=utf-8\n");
  }
}

TEST_F(PasteboardTest, AToolThatKeepsServingTheClipboardDoesNotHoldUpTheCopy) {
  // As wl-copy and xclip do, the tool leaves a process behind and its first process ends.
  installTool("xclip", "/bin/sleep 2 &\nexit 0\n");
  ScopedEnvironment display("DISPLAY", ":0");
  EXPECT_TRUE(pasteboard.setString("/srv/data", pasteboardTypeString));
  EXPECT_EQ(input("xclip"), "/srv/data");
}

TEST_F(PasteboardTest, WithoutAClipboardToolNothingIsCopiedAndThePersonIsTold) {
  // Both displays are set and the tool folder is empty, so the missing tool is the only cause
  // left.
  ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
  ScopedEnvironment display("DISPLAY", ":0");
  EXPECT_FALSE(pasteboard.setString("/tmp", pasteboardTypeString));
  EXPECT_EQ(problems.take(), std::vector<std::string>{"Copy File Path needs a clipboard tool: "
                                                      "install wl-clipboard (Wayland) or xclip "
                                                      "(X11)."});
}

TEST_F(PasteboardTest, WithoutADisplayNothingIsCopiedAndThePersonIsTold) {
  installTool("wl-copy");
  installTool("xclip");
  ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  // An empty DISPLAY counts as no display, just as an unset one does. Both tools are installed, so
  // the refusal comes from the session alone.
  ScopedEnvironment display("DISPLAY", "");
  EXPECT_FALSE(pasteboard.setString("/tmp", pasteboardTypeString));
  EXPECT_FALSE(ran("wl-copy"));
  EXPECT_FALSE(ran("xclip"));
  const auto told = problems.take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("WAYLAND_DISPLAY"), std::string::npos) << told[0];
}

TEST_F(PasteboardTest, AFailingToolIsReported) {
  ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
  struct Row {
    std::string script;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"/bin/cat > /dev/null\nexit 3\n", "exit status 3"},
      // Ends without reading a text larger than the pipe: the host must survive it.
      {"exit 0\n", "ended before it took the whole text"},
      {"kill -9 $$\n", "ended by a signal"},
  };
  for (const Row& row : rows) {
    writeScript(bin / "wl-copy", row.script);
    // One MiB cannot fit in the pipe, so the tool that exits at once is bound to leave text
    // unwritten, even though its exit status is 0. The first script reads everything, which leaves
    // its status 3 as the reason.
    EXPECT_FALSE(pasteboard.setString(std::string(1 << 20, 'x'), pasteboardTypeString))
        << row.script;
    const auto told = problems.take();
    ASSERT_EQ(told.size(), 1u) << row.script;
    EXPECT_NE(told[0].find(row.why), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("wl-copy"), std::string::npos) << told[0];
  }
}

TEST_F(PasteboardTest, OnlyPlainTextIsAccepted) {
  installTool("wl-copy");
  ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
  // Another type is turned down before a tool is started, and without a message to the person.
  EXPECT_FALSE(pasteboard.setString("/tmp", "public.png"));
  EXPECT_FALSE(ran("wl-copy"));
  EXPECT_TRUE(problems.take().empty());
}

TEST_F(PasteboardTest, ClearingCountsChanges) {
  const auto first = pasteboard.clearContents();
  // The count returned grows with each call, even when nothing was copied in between.
  EXPECT_GT(pasteboard.clearContents(), first);
}

}  // namespace
}  // namespace orvane::linux_platform
