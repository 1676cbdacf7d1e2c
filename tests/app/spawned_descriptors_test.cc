// Programs started by the app and by the platform inherit standard input, output and
// error, and no other descriptor of the process that started them.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/url.h"
#include "shared/requests/finder_context_menu_request.h"
#include "tests/app/orvane_harness.h"

namespace orvane::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class SpawnedDescriptorsTest : public OrvaneTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"status"}).exitCode, 0);
    // Left open across exec on purpose: every `orvane` run below inherits it.
    std::ofstream(root() / "held") << "held\n";
    held_ = ::open((root() / "held").c_str(), O_RDONLY);
    ASSERT_GT(held_, 2);
  }
  void TearDown() override { ::close(held_); }

  std::string requestURL(const FinderContextMenuRequest& request) {
    const auto url = request.url(storedConfiguration()->token());
    EXPECT_TRUE(url);
    return url ? url->absoluteString() : "";
  }

  // An application bundle whose executable is the fake program named `executable`.
  std::filesystem::path makeExecutableBundle(const std::string& identifier,
                                             const std::string& executable) {
    const auto contents = makeFolder("Apps/Tool.app/Contents");
    std::filesystem::create_directories(contents / "MacOS");
    std::filesystem::copy_file(fakeProgram(), contents / "MacOS" / executable);
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
        << "<key>CFBundleName</key><string>Tool</string>"
        << "<key>CFBundleExecutable</key><string>" << executable << "</string></dict></plist>\n";
    return contents.parent_path();
  }

  // An app bundle whose executable is the fake program, holding a copy of the built
  // extension, so that the workspace's start of the containing app is recorded.
  std::filesystem::path makeRecordingAppBundle() {
    const auto app = root() / "Recorder.app";
    std::filesystem::create_directories(app / "Contents/MacOS");
    std::filesystem::copy_file(orvaneExecutable().parent_path().parent_path() / "Info.plist",
                               app / "Contents/Info.plist");
    std::filesystem::copy_file(fakeProgram(), app / "Contents/MacOS/orvane");
    const auto extension = app / "Contents/PlugIns/OrvaneFinderSync.appex";
    std::filesystem::create_directories(extension);
    std::filesystem::copy(builtExtension(), extension, std::filesystem::copy_options::recursive);
    return extension;
  }

  int held_ = -1;
};

TEST_F(SpawnedDescriptorsTest, StartedProgramsHoldOnlyTheStandardDescriptors) {
  // Without care a descriptor the app inherited passes on: a program started straight
  // from here holds it.
  addFake("probe");
  ASSERT_EQ(runProgram((root() / "bin/probe").string(), {}).exitCode, 0);
  ASSERT_THAT(waitForRecords("probe").front().descriptors, Contains(held_));

  const auto folder = makeFolder("work");
  addFake("gnome-terminal");
  addFake("wl-copy");
  addDesktopEntry("org.example.Editor", "Example Editor", "editor");
  ASSERT_EQ(run({"favorites", "add", "org.example.Editor"}).exitCode, 0);
  const auto tool = makeExecutableBundle("com.example.tool", "tool");
  ASSERT_EQ(run({"favorites", "add", tool.string()}).exitCode, 0);
  const auto recordingExtension = makeRecordingAppBundle();
  const std::string terminal =
      requestURL(FinderContextMenuRequest::openTerminal(*URL::fileURL(folder.string(), true)));

  struct Row {
    std::string what;
    std::vector<std::string> args;
    std::string input;
    std::string program;  // the fake program that the run starts
  };
  const std::vector<Row> rows = {
      {"the terminal", {"open", "-"}, terminal, "gnome-terminal"},
      {"a desktop application through GIO",
       {"open", "-"},
       requestURL(FinderContextMenuRequest::launchFavorite("org.example.Editor")),
       "editor"},
      {"a bundle's own executable",
       {"open", "-"},
       requestURL(FinderContextMenuRequest::launchFavorite("com.example.tool")),
       "tool"},
      {"the clipboard tool",
       {"menu", "--target", folder.string(), "--pick", "Copy File Path"},
       "",
       "wl-copy"},
      {"the containing app, started by the workspace",
       {"menu", "--extension", recordingExtension.string(), "--target", folder.string(), "--pick",
        "Open in Terminal"},
       "",
       "orvane"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = run(row.args, row.input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto started = waitForRecords(row.program);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_THAT(started.front().descriptors, ElementsAre(0, 1, 2));
  }
}

}  // namespace
}  // namespace orvane::testing
