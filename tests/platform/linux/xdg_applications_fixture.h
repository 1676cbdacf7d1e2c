// A test program's own XDG data folders, with desktop entries and app bundles in them.
// GLib reads XDG_DATA_HOME and XDG_DATA_DIRS once per process, so the folders are set
// up before the first test and shared by every test of the program.
#pragma once

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "linux_test_support.h"
#include "platform/foundation/url.h"

namespace orvane::linux_test {

class XdgApplications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!folder_) {
      folder_ = TemporaryFolder::untilExit();  // GLib holds on to the paths
      ::setenv("XDG_DATA_HOME", (*folder_ / "home").c_str(), 1);
      ::setenv("XDG_DATA_DIRS", (*folder_ / "system").c_str(), 1);
      std::filesystem::create_directories(*folder_ / "home/applications");
      std::filesystem::create_directories(*folder_ / "system/applications");
      std::filesystem::create_directories(*folder_ / "home/orvane/Applications");
    }
  }

  static std::string path(std::string_view relative) { return *folder_ / relative; }
  static std::string userApplications() { return path("home/orvane/Applications"); }
  static std::string systemApplications() { return path("system/orvane/Applications"); }

  // A desktop entry in the user's applications folder.
  static void writeDesktopEntry(const std::string& id, const std::string& exec,
                                const std::string& icon = "accessories-text-editor") {
    writeFile(path("home/applications/" + id + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec +
                  "\nIcon=" + icon + "\n");
    waitUntilGioSees(id, exec);
  }

  // GIO indexes a folder of desktop entries once and learns of later files from a file
  // monitor on its own worker thread, so a new entry is not visible at once. Waits (at
  // most a few seconds) until an entry whose program exists can be looked up.
  static void waitUntilGioSees(const std::string& id, const std::string& exec) {
    const std::string program = exec.substr(0, exec.find(' '));
    if (::access(program.c_str(), X_OK) != 0) return;  // GIO never shows it as installed
    const std::string entry = id + ".desktop";
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (GDesktopAppInfo* info = g_desktop_app_info_new(entry.c_str())) {
        g_object_unref(info);
        return;
      }
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      ::usleep(10'000);
    }
  }

  // The bundle the containing app makes for a desktop application.
  static std::string writeWrapper(const std::string& folder, const std::string& id,
                                  const std::string& entry) {
    const std::string bundle = folder + "/" + id + ".app";
    writeFile(bundle + "/Contents/Info.plist", infoPlist({{"CFBundleIdentifier", id},
                                                          {"CFBundleName", id},
                                                          {"OrvaneDesktopEntry", entry}}));
    return bundle;
  }

  // A real app bundle with an executable of its own.
  static std::string writeAppBundle(const std::string& folder, const std::string& name,
                                    const std::string& id) {
    const std::string bundle = folder + "/" + name;
    writeFile(bundle + "/Contents/Info.plist",
              infoPlist({{"CFBundleIdentifier", id}, {"CFBundleExecutable", "run"}}));
    writeScript(bundle + "/Contents/MacOS/run", "exit 0\n");
    return bundle;
  }

  static std::optional<URL> directoryURL(const std::string& path) {
    return URL::fileURL(path, true);
  }

 private:
  inline static TemporaryFolder* folder_ = nullptr;
};

}  // namespace orvane::linux_test
