// The real windows, driven through the accessibility bus under a virtual display
// (window_driver.py): what a person chooses in the settings window is then exactly
// the stored configuration, and Go to Folder… asks the file manager to open the typed
// folder. Skipped only where Xvfb is not installed; scripts/setup installs it.
#include <filesystem>
#include <fstream>

#include "app/process_launcher.h"
#include "shared/requests/finder_context_menu_request.h"
#include "tests/app/orvane_harness.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Debian's interpreter, for which python3-pyatspi is installed.
constexpr const char* python = "/usr/bin/python3";
constexpr const char* busLauncher = "/usr/libexec/at-spi-bus-launcher";

class WindowEndToEndTest : public OrvaneTest {};

TEST_F(WindowEndToEndTest, WhatIsChosenInTheWindowsIsWhatHappens) {
  const auto xvfb = app::findProgram("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
  const auto dbusDaemon = app::findProgram("dbus-daemon");
  ASSERT_TRUE(dbusDaemon) << "dbus-daemon is not installed; run scripts/setup";
  ASSERT_TRUE(fs::exists(busLauncher)) << "at-spi2-core is not installed; run scripts/setup";
  ASSERT_TRUE(fs::exists(python)) << "python3-pyatspi is not installed; run scripts/setup";

  addDesktopEntry("org.example.Quill", "Quill Editor", "quill");
  addDesktopEntry("org.example.Lumen", "Lumen Viewer", "lumen");
  ASSERT_EQ(run({"status"}).exitCode, 0);
  const auto token = storedConfiguration()->token();
  const auto folder = makeFolder("home/Projects/Orvane Notes");
  const auto file = root() / "home" / "notes.txt";
  std::ofstream(file) << "not a folder";
  const auto fileManagerRecords = root() / "file-manager";
  const auto request = root() / "request";
  std::ofstream(request) << FinderContextMenuRequest::goToFolder().url(token)->absoluteString();
  // The driver sets the display and the session bus itself. GTK reads its settings
  // schemas and icons from the system's data folders, after the sandbox's own.
  unsetEnv("WAYLAND_DISPLAY");
  unsetEnv("DBUS_SESSION_BUS_ADDRESS");
  unsetEnv("GSETTINGS_SCHEMA_DIR");
  setEnv("XDG_DATA_DIRS", (root() / "sysdata").string() + ":/usr/local/share:/usr/share");
  // Xvfb has only a software OpenGL, whose driver GTK would load and unload again: the
  // windows draw with cairo. Under the sanitizer build, what GTK's libraries keep for
  // the life of the process is not reported as a leak of the windows.
  setEnv("GDK_DEBUG", "gl-disable");
  setEnv("GSK_RENDERER", "cairo");
  setEnv("LSAN_OPTIONS", "suppressions=" ORVANE_WINDOW_LEAKS ":print_suppressions=0");

  // clang-format off: option and value side by side
  const std::vector<std::string> arguments = {
      ORVANE_WINDOW_DRIVER,
      "--settings",
      ORVANE_SETTINGS_EXECUTABLE,
      "--orvane",
      orvaneExecutable().string(),
      "--request-file",
      request.string(),
      "--xvfb",
      *xvfb,
      "--dbus-daemon",
      *dbusDaemon,
      "--bus-launcher",
      busLauncher,
      "--file-manager-records",
      fileManagerRecords.string(),
      "--first",
      "Quill Editor",
      "--second",
      "Lumen Viewer",
      "--folder",
      "~/Projects/Orvane Notes",
      "--not-a-folder",
      file.string(),
      "settings",
      "go-to-folder",
      "cancel",
  };
  // clang-format on
  const auto result = runProgram(python, arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;

  // Switched off, the second favourite moved up, Chinese: nothing else, and the token
  // kept.
  const auto stored = storedConfiguration();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->settings().isEnabled());
  EXPECT_EQ(stored->languageCode(), "zh");
  EXPECT_EQ(stored->token(), token);
  const auto& favorites = stored->settings().favoriteApps();
  ASSERT_EQ(favorites.size(), 2u);
  const auto wrappers = root() / "data" / "orvane" / "Applications";
  EXPECT_EQ(favorites[0],
            FinderFavoriteApp("org.example.Lumen", "Lumen Viewer",
                              *URL::fileURL((wrappers / "org.example.Lumen.app").string(), true)));
  EXPECT_EQ(favorites[1],
            FinderFavoriteApp("org.example.Quill", "Quill Editor",
                              *URL::fileURL((wrappers / "org.example.Quill.app").string(), true)));

  // Go to Folder… opened the typed folder once; the cancelled one opened nothing.
  EXPECT_EQ(readFile(fileManagerRecords),
            "ShowFolders " + URL::fileURL(folder.string(), false)->absoluteString() + "\n");
}

}  // namespace
}  // namespace orvane::testing
