// The command line and the window program: `orvane` never loads GTK, and what needs a
// window (`orvane settings`, a Go to Folder… request) says so clearly where no display
// can be reached, as in these tests.
#include "shared/requests/finder_context_menu_request.h"
#include "tests/app/orvane_harness.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class WindowProgramTest : public OrvaneTest {};

TEST_F(WindowProgramTest, OnlyTheWindowProgramIsLinkedWithGtk) {
  // The names of the libraries a program needs are texts in its dynamic section.
  const auto needs = [](const std::string& program, const std::string& library) {
    return readFile(program).find(library) != std::string::npos;
  };
  for (const char* library : {"libgtk-4.so", "libadwaita-1.so"}) {
    SCOPED_TRACE(library);
    EXPECT_FALSE(needs(orvaneExecutable().string(), library));
    EXPECT_TRUE(needs(ORVANE_SETTINGS_EXECUTABLE, library));
  }
}

TEST_F(WindowProgramTest, WhatNeedsAWindowSaysSoWithoutADisplay) {
  unsetEnv("DISPLAY");
  unsetEnv("WAYLAND_DISPLAY");
  // Under the sanitizer build, what fontconfig keeps for the life of the window
  // program, which GTK may start loading before it finds no display, is not a leak.
  setEnv("LSAN_OPTIONS", "suppressions=" ORVANE_WINDOW_LEAKS ":print_suppressions=0");
  const auto settings = run({"settings"});
  EXPECT_EQ(settings.exitCode, 1);
  EXPECT_THAT(settings.err,
              HasSubstr("the settings window could not be shown: no display could be reached"));

  ASSERT_EQ(run({"status"}).exitCode, 0);
  const auto url =
      FinderContextMenuRequest::goToFolder().url(storedConfiguration()->token())->absoluteString();
  const auto go = run({"open", "-"}, url);
  EXPECT_EQ(go.exitCode, 1);
  EXPECT_THAT(go.err, HasSubstr("the Go to Folder… window could not be shown: no display"));
  EXPECT_THAT(go.out, Not(HasSubstr("Opened")));
  EXPECT_THAT(records("files"), IsEmpty());
}

}  // namespace
}  // namespace orvane::testing
