/*
 * Builds a LinuxPlatform and checks that it wires the Linux services together and passes its
 * options on to them. The tests reach the services through the Platform it exposes, as a host
 * would, and look at the effects: the concrete type behind a reference, a preferences file on
 * disk, the problems collected, or a program that was not started. The configuration folder is
 * redirected for every test, so preferences are written to a temporary place.
 */
#include "platform/linux/linux_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_test_support.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/linux_bundle_locator.h"
#include "platform/linux/linux_file_manager.h"
#include "platform/linux/linux_workspace.h"
#include "platform/linux/pasteboard_command_line.h"
#include "platform/testing/fake_pasteboard.h"

namespace orvane::linux_platform {
namespace {

using linux_test::ScopedEnvironment;
using linux_test::TemporaryFolder;

class LinuxPlatformTest : public ::testing::Test {
 protected:
  TemporaryFolder config;
  // Has to stay below config: members are built in order, and this one reads config's path. They
  // are destroyed in reverse, so the variable is restored before the folder is removed.
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(LinuxPlatformTest, GathersTheLinuxServices) {
  LinuxPlatform host;
  Platform& platform = host.platform();
  EXPECT_NE(dynamic_cast<LinuxFileManager*>(&platform.fileManager), nullptr);
  EXPECT_EQ(&platform.workspace, &host.workspace());
  EXPECT_NE(dynamic_cast<CommandLinePasteboard*>(&platform.pasteboard), nullptr);
  EXPECT_NE(dynamic_cast<LinuxBundleLocator*>(&platform.bundles), nullptr);
  EXPECT_EQ(&platform.finderSyncController, &host.controller());
  EXPECT_NE(dynamic_cast<FilePreferences*>(&platform.preferences), nullptr);
}

TEST_F(LinuxPlatformTest, TheHostsPasteboardIsUsedWhenGiven) {
  testing::FakePasteboard pasteboard;
  Options options;
  options.pasteboard = &pasteboard;
  LinuxPlatform host(options);
  EXPECT_EQ(&host.platform().pasteboard, &pasteboard);
}

TEST_F(LinuxPlatformTest, ReadOnlyDomainsRefuseWritesAndOthersKeepThem) {
  Options options;
  options.readOnlyPreferenceDomains = {"com.orvane.app.finder-menu"};
  LinuxPlatform host(options);
  Preferences& preferences = host.platform().preferences;
  preferences.setValue("configuration", plist::Value(std::string("x")),
                       "com.orvane.app.finder-menu");
  // The refused write shows in two ways: synchronize returns false, and the value set before it is
  // not there to be read back.
  EXPECT_FALSE(preferences.synchronize("com.orvane.app.finder-menu"));
  EXPECT_EQ(preferences.copyValue("configuration", "com.orvane.app.finder-menu"), std::nullopt);
  preferences.setValue("AppleShowAllFiles", plist::Value(true), "com.apple.finder");
  EXPECT_TRUE(preferences.synchronize("com.apple.finder"));
  EXPECT_TRUE(linux_test::exists(config / "orvane/preferences/com.apple.finder.plist"));
}

TEST_F(LinuxPlatformTest, ProblemsOfTheServicesAreCollectedOnce) {
  // A null value unsets the variable, so the pasteboard has neither a Wayland nor an X display to
  // reach.
  ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnvironment display("DISPLAY", nullptr);
  LinuxPlatform host;
  EXPECT_FALSE(host.platform().pasteboard.setString("/tmp", pasteboardTypeString));
  host.platform().workspace.openURLs({*URL::parse("orvane-finder://action/go?token=t")},
                                     *URL::fileURL("/nonexistent/Orvane.app", true), {}, nullptr);
  // The failed copy and the application folder that does not exist give one problem each. Taking
  // them also empties the log, so a second call returns nothing.
  EXPECT_EQ(host.takeProblems().size(), 2u);
  EXPECT_TRUE(host.takeProblems().empty());
}

TEST_F(LinuxPlatformTest, DryRunOpensNothing) {
  TemporaryFolder apps;
  linux_test::writeFile(apps / "Orvane.app/Contents/Info.plist",
                        linux_test::infoPlist({{"CFBundleExecutable", "orvane"}}));
  // $0 is the path the script was started by, so a real launch would leave orvane.ran beside it,
  // the file looked for at the end.
  linux_test::writeScript(apps / "Orvane.app/Contents/MacOS/orvane", "touch \"$0.ran\"\n");
  std::vector<std::string> described;
  Options options;
  options.dryRunOpen = [&](const std::string& text) { described.push_back(text); };
  LinuxPlatform host(options);
  host.platform().workspace.openURLs({*URL::parse("orvane-finder://action/go?token=secret")},
                                     *URL::fileURL(apps / "Orvane.app", true), {}, nullptr);
  ASSERT_EQ(described.size(), 1u);
  // The text given to the callback must leave out the token in the URL.
  EXPECT_EQ(described[0].find("secret"), std::string::npos);
  EXPECT_FALSE(linux_test::exists(apps / "Orvane.app/Contents/MacOS/orvane.ran"));
}

}  // namespace
}  // namespace orvane::linux_platform
