/*
 * Checks which bundle a loaded module is taken to belong to. One test runs bundlePathForModule
 * over a table of path strings, the other asks a LinuxBundleLocator about a class compiled into
 * the test program itself.
 */
#include "platform/linux/linux_bundle_locator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::linux_platform {
namespace {

TEST(BundlePathForModuleTest, IsTheNearestAppexFolderElseTheModulesFolder) {
  struct Row {
    std::string module;
    std::string bundle;
  };
  // No file is created for these rows, so the text of the path has to decide. With nested bundles
  // the innermost wins: a module below Outer.appex/Contents/Inner.appex yields Inner.appex.
  const std::vector<Row> rows = {
      {"/Applications/Tools.app/Contents/PlugIns/Menu.appex/Contents/MacOS/menu",
       "/Applications/Tools.app/Contents/PlugIns/Menu.appex"},
      {"/x/Menu.appex/menu.so", "/x/Menu.appex"},
      {"/a/Outer.appex/Contents/Inner.appex/Contents/MacOS/m",
       "/a/Outer.appex/Contents/Inner.appex"},
      {"/build/extension/libmenu.so", "/build/extension"},
      // Only the exact extension makes a bundle.
      {"/x/Menu.APPEX/Contents/MacOS/m", "/x/Menu.APPEX/Contents/MacOS"},
      {"/x/Menu.appexx/m", "/x/Menu.appexx"},
      {"/menu.so", "/"},
  };
  for (const Row& row : rows) EXPECT_EQ(bundlePathForModule(row.module), row.bundle) << row.module;
}

struct ClassOfThisProgram {
  virtual ~ClassOfThisProgram() = default;
};

TEST(LinuxBundleLocatorTest, AClassOutsideAnyAppexBelongsToItsModulesFolder) {
  LinuxBundleLocator locator;
  // The link is resolved first, because the expected folder is that of the real executable.
  const std::string program = std::filesystem::canonical("/proc/self/exe").string();
  const Bundle bundle = locator.bundleForClass(typeid(ClassOfThisProgram));
  EXPECT_EQ(bundle.bundleURL(),
            *URL::fileURL(std::filesystem::path(program).parent_path().string(), true));
  EXPECT_TRUE(bundle.bundleURL().hasDirectoryPath());
}

}  // namespace
}  // namespace orvane::linux_platform
